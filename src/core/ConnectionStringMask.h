#pragma once

#include <string>
#include <string_view>

// Text of a data-source connection string that is safe to log: the values of
// "password=" and "pwd=" (any case, quoted or not, libpq's backslash escapes
// inside single quotes included), the password of an Oracle
// "user/password@service" part and the fifth field of an SDE
// "SDE:server,instance,database,user,password,..." string are replaced by
// "****". A "PG:" string ends an unquoted value at a blank, as libpq does
// (a ';' is part of it); ODBC strings at ';'; the query of a URI at '&'. The
// password of a URI's userinfo ("scheme://user:password@host") is masked too.
std::string MaskConnectionPassword(std::string_view connection);
std::wstring MaskConnectionPassword(std::wstring_view connection);
