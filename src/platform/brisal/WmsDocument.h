#pragma once

#include <string>

// Helpers shared by the Brisal stand-ins.
namespace brisal {

// Escapes &, <, >, " for an XML text or attribute.
std::string XmlEscape(const std::string &text);
// A copy of `text` allocated with VSIMalloc, as Brisal hands documents out.
char *DuplicateForGdal(const std::string &text);
bool IsHttpAddress(const std::string &address);

} // namespace brisal
