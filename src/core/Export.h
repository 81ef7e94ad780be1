#pragma once

// Marks what the engine library exports: the classes and functions a host
// program calls. Everything else is hidden (the library is built with
// -fvisibility=hidden), so internals cannot become part of the interface by
// accident. A class or function that joins the interface gets this macro and
// a line in src/ExportedInterface.txt, which a test compares with the
// library's dynamic symbol table.
#define ORBELUNE_API __attribute__((visibility("default")))
