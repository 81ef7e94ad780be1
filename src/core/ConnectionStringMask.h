#pragma once

#include <string>
#include <string_view>

// Text of a data-source connection string that is safe to log: the values of
// "password=" and "pwd=" (any case, quoted or not) and the password of an
// Oracle "user/password@service" part are replaced by "****".
std::string MaskConnectionPassword(std::string_view connection);
std::wstring MaskConnectionPassword(std::wstring_view connection);
