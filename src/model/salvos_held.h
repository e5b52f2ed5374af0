// What the frame holds of the salvos, as far as the terminal knows: the
// digest of the SALVO.DAT it last sent (or that a retrieval made the salvo
// file), the salvo numbers that went out with it and a copy of the records
// themselves (at most the 1000 sent, so the file stays bounded). They are kept in
// SALVO.SNT beside SALVO.DAT, so the next run still knows; the file is
// replaced in one step and a link under its name is never followed.
//
// F8 fires the frame's copy of a salvo, so an edit that was not sent does
// not reach the frame: the salvo list says "NOT SENT" while SALVO.DAT
// differs from what was sent, and the fire prompt says so too.
#pragma once

#include <cstdint>

#include "model/salvo_records.h"

constexpr const char* kSentSalvoFile = "SALVO.SNT";
constexpr const char* kFrameHoldsLastSentText = "The frame holds the last sent salvos";

// These records (those of SALVO.DAT as sent, the first 1000 going out) are
// what the frame holds now. Announced (model::FrameSalvosChanged, sent).
void remember_salvos_sent(const salvo_records::Records& records);
// SALVO.DAT, as it stands, is what the frame holds (a retrieval made it
// from the frame's salvos). Announced (model::FrameSalvosChanged, retrieved).
void remember_salvo_file_on_frame();
// True while SALVO.DAT differs from what was last sent; with nothing ever
// sent, true when SALVO.DAT holds any record.
bool salvos_differ_from_sent();
// False only when something was sent and this salvo number was not among it.
bool salvo_sent(std::uint8_t number);
// The frame's copy: the records last sent (or that a retrieval made the
// salvo file). False when it is not known (nothing was sent from here).
bool salvos_on_frame(salvo_records::Records& records);
