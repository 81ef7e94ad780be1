#pragma once

#include <cpl_error.h>

// GDAL reports through CPLError, which prints to stderr by default. Callers
// that turn GDAL's results into their own messages keep the handler quiet on
// this thread for the scope of a call.
class QuietGdalErrors {
public:
    QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors(const QuietGdalErrors &) = delete;
    QuietGdalErrors &operator=(const QuietGdalErrors &) = delete;
};
