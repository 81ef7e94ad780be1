#pragma once

#include <string>

class FILEHANDLE;

// The data engine's side of the feature web service: it reaches the layer
// record's serverHost:serverPort over HTTP and leaves the reply bytes in the
// handle. Each returns false for a transport failure or an HTTP status other
// than 200 (the handle then holds nothing).
namespace featureexchange {

// GET path?serverName=<name>.
bool GetDefinition(FILEHANDLE &handle, const std::wstring &path, const std::wstring &serviceName);
// POST to the query (path and query string as the caller built them); the
// where clause, filter SRS, filter geometry and field list go as a UTF-8
// form body (whereClause, srs, geometry, fields).
bool GetPage(FILEHANDLE &handle, const std::wstring &query, const std::wstring &where,
             const std::wstring &srsWkt, const std::wstring &geometryWkt,
             const std::wstring &fields);
// POST of the handle's request body to its request path, with its extra
// header line.
bool SubmitEdits(FILEHANDLE &handle);

// "http://host:port" of the handle's layer record; empty without one.
std::string ServerAddress(const FILEHANDLE &handle);

} // namespace featureexchange
