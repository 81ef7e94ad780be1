#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quintor/DDSHeader.h"

// Uploads a whole DDS file held in memory into the texture bound to
// GL_TEXTURE_2D (GL_TEXTURE_3D for a volume) of the current context: DXT
// chains with glCompressedTexImage2D, 8-bit uncompressed layouts of one level
// with glTexImage2D (glTexImage3D for volumes). Never reads past `length`;
// truncated data, layouts that are not 8 bits a channel, uncompressed mip
// chains and bump maps are refused. True when something was uploaded.
bool LoadDDSFromMemory(const uint8_t *data, size_t length);
