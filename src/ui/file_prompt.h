// The file-name box and its prompt, shared by the label, button and system
// files: the same box and keys at the place and with the mouse rules each
// caller gives.
#pragma once

#include <functional>
#include <string>

constexpr int kFileNameChars = 12;

struct FilePrompt {
    int x = 0, y = 0;        // the box's corner; the area x..x+36, y..y+3 is saved and restored
    const char* header = "";
    // The hot spots on the box's third row: "<Enter>" and "<ESC>".
    int enter_first = 0, enter_last = 0;
    int esc_first = 0, esc_last = 0;
    // True: the hot spots act at the press, and any other press is waited
    // out before a key is read. False: they act after the release and other
    // presses are ignored.
    bool act_on_press = true;
    // The system prompt keeps the heartbeat going; the editors' prompts run
    // only the receive pump and the workstation reader.
    bool run_heartbeat = false;
};

// Takes a name of at most 12 characters from "." to "~" (a "/" is refused:
// names stay in the current directory). On Enter calls on_enter with the
// name as typed (possibly empty) while the box is still up, so that an error
// box shows over it; on Esc does nothing. Then restores the area, the cursor
// and its shape. Returns true when Enter ended the prompt.
bool prompt_file_name(const FilePrompt& prompt, const std::function<void(const std::string&)>& on_enter);

// Shows "   FILE ERROR" / " Unable To Open Specified File" at (x, y) until Esc.
void show_file_error(int x, int y);
