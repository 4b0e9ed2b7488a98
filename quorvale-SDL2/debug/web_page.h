// The debug server's web page: the page file when it is readable and not empty, read anew for
// every request, else the built-in page.
#pragma once

#include <string>

extern const char WEB_UI_HTML[];

std::string web_page(const std::string& html_path);
