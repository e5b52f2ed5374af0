/*
 * Finds a built-in file by its exact path and picks a content type from the path's ending, taking
 * "/" as the HTML page in both.
 */
#include "net/web/page_files.h"

namespace web {

const PageFile* page_file(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const PageFile& file : page_files())
        if (file.path == path) return &file;
    return nullptr;
}

std::string_view page_content_type(std::string_view path) {
    // Without the size test, a path shorter than the tail would make substr throw.
    auto ends = [&](std::string_view tail) { return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail; };
    if (path == "/" || ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace web
