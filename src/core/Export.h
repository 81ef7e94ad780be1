#pragma once

#define ORBELUNE_API __attribute__((visibility("default")))
