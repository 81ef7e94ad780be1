#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Glyph quads, four consecutive vertices per glyph: positions (three floats),
// atlas coordinates (two floats), primary colours (bytes r, g, b, a) and
// secondary colours (bytes r, g, b; what the text shader mixes in where the
// glyph is dark, i.e. its outline).
struct TextVertexArrays {
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> secondaryColours;

    void Clear() {
        positions.clear();
        texCoords.clear();
        colours.clear();
        secondaryColours.clear();
    }
    size_t VertexCount() const { return positions.size() / 3; }
    bool Empty() const { return positions.empty(); }
    void Append(const TextVertexArrays &other) {
        positions.insert(positions.end(), other.positions.begin(), other.positions.end());
        texCoords.insert(texCoords.end(), other.texCoords.begin(), other.texCoords.end());
        colours.insert(colours.end(), other.colours.begin(), other.colours.end());
        secondaryColours.insert(secondaryColours.end(), other.secondaryColours.begin(),
                                other.secondaryColours.end());
    }
};
