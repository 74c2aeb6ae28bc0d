// The ask library's display-forms document, from cldr-dates-full.
#pragma once

#include <string>

// Writes the document to standard output; the exit status.
int write_ask_display(const std::string& root, const std::string& version);
