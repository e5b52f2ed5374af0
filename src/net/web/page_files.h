// The routing page's files (HTML, style, script), built into the program.
#pragma once

#include <span>
#include <string_view>

namespace web {

struct PageFile {
    std::string_view path;  // "/panel.js"
    std::string_view bytes;
};
std::span<const PageFile> page_files();

// The file served at path ("/" is the page itself), or nullptr.
const PageFile* page_file(std::string_view path);
// "text/html; charset=utf-8", "text/css; charset=utf-8", ...
std::string_view page_content_type(std::string_view path);

}  // namespace web
