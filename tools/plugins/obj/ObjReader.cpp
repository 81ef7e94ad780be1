/*
 * Reads OBJ and MTL text from a memory block into triangles grouped by material. Both formats go
 * through ForEachLine, which hands a Line cursor to a visitor that ends the walk by returning
 * false. SurveyObj goes over the OBJ text first, counting elements and collecting library names;
 * the caller can then run ParseMtl on those libraries and pass materials and survey to ParseObj.
 * ParseObj resolves indices against the vertex lists read so far, splits faces into triangles and
 * writes unshared corners into arrays sized from the survey, which grow or are cut as needed.
 */
#include "ObjReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include <sys/mman.h>

namespace obj {

namespace {

// Words of a line are parted by these.
inline bool IsBlank(char c) {
    // Lines are split at '\n' alone, so the '\r' of a CRLF file is still on the line and has to
    // count as blank.
    return c == ' ' || c == '\t' || c == '\r';
}

// One line of the text, with a cursor that never passes its end.
struct Line {
    const char *p;
    const char *end;

    // Leaves the cursor where it was on failure, so Float can try the general reader from the same
    // character.
    bool PlainDecimal(float &out);

    void SkipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
    }
    bool AtEnd() {
        SkipSpace();
        return p >= end;
    }
    // Empty at the end of the line. The view points into the text itself and lasts as long as that
    // memory does.
    std::string_view Word() {
        SkipSpace();
        const char *start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r')
            ++p;
        return {start, size_t(p - start)};
    }
    // The rest of the line without surrounding space.
    std::string Rest() {
        // Blanks inside the text are kept, so a material or library name may contain spaces. The
        // cursor stays at the start of the text returned.
        SkipSpace();
        const char *last = end;
        while (last > p && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r'))
            --last;
        return std::string(p, size_t(last - p));
    }
    bool Float(float &out) {
        SkipSpace();
        // std::from_chars takes no leading plus sign, so it is stepped over here.
        if (p < end && *p == '+')
            ++p;
        if (PlainDecimal(out))
            return true;
        auto [next, ec] = std::from_chars(p, end, out);
        // The general reader also accepts words such as "inf" and "nan"; these are refused, which
        // keeps them out of positions and bounds.
        if (ec != std::errc() || !std::isfinite(out))
            return false;
        p = next;
        return true;
    }
};

// Decimals without exponent of up to 18 digits, the form exporters write,
// read directly (the library's general reader is several times slower);
// anything else is left to std::from_chars.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool Line::PlainDecimal(float &out) {
    const char *s = p;
    const bool negative = s < end && *s == '-';
    if (negative)
        ++s;
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    bool any = false;
    for (; s < end && *s >= '0' && *s <= '9'; ++s, any = true) {
        // Eighteen digits stay below 10^18 and so fit in 64 bits. Leading zeros are not counted,
        // since digits rises only once the mantissa is nonzero.
        if (digits >= 18)
            return false;
        mantissa = mantissa * 10 + uint64_t(*s - '0');
        digits += mantissa != 0;
    }
    if (s < end && *s == '.') {
        for (++s; s < end && *s >= '0' && *s <= '9'; ++s, any = true) {
            if (digits >= 18)
                return false;
            mantissa = mantissa * 10 + uint64_t(*s - '0');
            digits += mantissa != 0;
            ++scale;
        }
    }
    // An exponent or other trailing character goes to the general reader. The scale limit is the
    // last index of the table, 10^22 being the largest power of ten a double holds exactly.
    if (!any || scale > 22 || (s < end && *s != ' ' && *s != '\t' && *s != '\r'))
        return false;
    // "-12.50" arrives here as mantissa 1250 with scale 2, so 1250 / 100 gives 12.5 and the sign
    // is applied last.
    const double value = double(mantissa) / kPowersOfTen[scale];
    out = float(negative ? -value : value);
    p = s;
    return true;
}

// Calls visit once for each line, empty ones included, so a visitor can count lines. The '\n' is
// not part of the Line, and a last line without one is still visited.
template <class Visit> void ForEachLine(const char *data, size_t size, Visit visit) {
    const char *p = data, *end = data + size;
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = eol ? eol : end;
        Line line{p, lineEnd};
        if (!visit(line))
            return;
        p = eol ? eol + 1 : end;
    }
}

// A 1-based index (negative: from the end) into `count` items; -1 when it
// names none.
long ResolveIndex(long index, size_t count) {
    // With count 8, index 1 gives 0, 8 gives 7, -1 gives 7 and -8 gives 0, while 0 and 9 give -1.
    if (index > 0 && size_t(index) <= count)
        return index - 1;
    if (index < 0 && size_t(-index) <= count)
        return long(count) + index;
    return -1;
}

// Indices counted from zero into the lists read so far; -1 means the corner names no such item.
struct Corner {
    long v = -1, vt = -1, vn = -1;
};

// A whole number of up to 18 digits read directly (the form every file
// has); anything else is left to std::from_chars, which decides. Null when
// no number is there.
const char *ReadIndex(const char *p, const char *end, long &out) {
    const char *s = p;
    const bool negative = s < end && *s == '-';
    if (negative)
        ++s;
    const char *digits = s;
    long value = 0;
    // The unsigned comparison tests both ends of the digit range at once, as characters below '0'
    // wrap to large values.
    for (; s < end && unsigned(*s - '0') < 10u && s - digits < 18; ++s)
        value = value * 10 + (*s - '0');
    // Without a digit, or with a nineteenth, the number is read again from its sign by the general
    // reader, which reports overflow as an error.
    if (s == digits || (s < end && unsigned(*s - '0') < 10u)) {
        auto [next, ec] = std::from_chars(p, end, out);
        return ec == std::errc() ? next : nullptr;
    }
    out = negative ? -value : value;
    return s;
}

// "v", "v/vt", "v//vn" or "v/vt/vn".
bool ParseCorner(std::string_view word, size_t positions, size_t texCoords, size_t normals,
                 Corner &out) {
    // Zero stands for a field left out, which works because OBJ indices start at 1. "7//3" becomes
    // {7, 0, 3}: the second slash is met at once, so field 1 is not read.
    long values[3] = {0, 0, 0};
    int field = 0;
    const char *p = word.data(), *end = word.data() + word.size();
    while (field < 3) {
        if (p < end && *p != '/') {
            p = ReadIndex(p, end, values[field]);
            if (!p)
                return false;
        }
        if (p >= end)
            break;
        if (*p != '/')
            return false;
        ++p;
        ++field;
    }
    // Text left after three fields, as in "1/2/3/4", makes the corner invalid.
    if (p != end)
        return false;
    // The position is required, so a zero here fails, whereas the other two may be absent and then
    // keep their -1.
    out.v = ResolveIndex(values[0], positions);
    if (out.v < 0)
        return false;
    if (values[1] != 0 && (out.vt = ResolveIndex(values[1], texCoords)) < 0)
        return false;
    if (values[2] != 0 && (out.vn = ResolveIndex(values[2], normals)) < 0)
        return false;
    return true;
}

void Append3(std::vector<float> &out, const float *p) {
    out.push_back(p[0]);
    out.push_back(p[1]);
    out.push_back(p[2]);
}

} // namespace

// Reserves room and, for large empty arrays, has the kernel supply the pages in bulk instead of
// one fault at a time. The size of the array stays zero. Results of madvise are ignored because
// the array works the same without it.
void ReserveForWriting(std::vector<float> &array, size_t count) {
    array.reserve(count);
    constexpr uintptr_t kPage = 4096, kHugePage = uintptr_t{2} << 20;
    constexpr size_t kWorthIt = size_t{256} << 10;
    const size_t bytes = count * sizeof(float);
    if (!array.empty() || bytes < kWorthIt)
        return;
    const auto start = reinterpret_cast<uintptr_t>(array.data());
    // Rounded inward to whole 2 MiB pages of the allocation. This advice has to come before the
    // populating below, which would otherwise already have filled the range with small pages.
    const uintptr_t hugeFirst = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t hugeLast = (start + array.capacity() * sizeof(float)) & ~(kHugePage - 1);
    if (hugeLast > hugeFirst)
        madvise(reinterpret_cast<void *>(hugeFirst), hugeLast - hugeFirst, MADV_HUGEPAGE);
    // Whole pages inside what will be written: the allocator's own words
    // around the block are left alone.
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    // The start is rounded up and the end down: a block at 0x10010 is populated from 0x11000.
    const uintptr_t last = (start + bytes) & ~(kPage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
}

size_t Model::TriangleCount() const {
    size_t count = 0;
    // Three corners of three floats make nine floats a triangle. ParseObj cuts the arrays to what
    // was written, so spare room is not counted.
    for (const Group &group : groups)
        count += group.positions.size() / 9;
    return count;
}

// Returns the name with forward slashes, or an empty string when it is empty, absolute, starts
// with a drive letter or has a ".." component. The test works on the text alone and does not look
// at the file system.
std::string ContainedRelativePath(const std::string &name) {
    // A zero byte would end the path early in C file calls, so the name opened would differ from
    // the one checked here.
    if (name.empty() || name.find('\0') != std::string::npos)
        return {};
    std::string path = name;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (path[0] == '/' || (path.size() > 1 && path[1] == ':'))
        return {};
    size_t start = 0;
    // Whole components are compared: "tex/../a.png" is refused at its second one, while "a..b.png"
    // passes.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (path.compare(start, slash - start, "..") == 0 && slash - start == 2)
            return {};
        start = slash + 1;
    }
    return path;
}

// Counts lines by keyword without reading their numbers, so malformed lines count too and errors
// are left to ParseObj. Keywords and material names must be split as they are there, or the sizes
// will not match.
Survey SurveyObj(const char *data, size_t size) {
    Survey survey;
    // The count of the current material, so that a face needs no lookup by name. It is set anew
    // whenever a name is added; faces before the first usemtl go under the empty name.
    size_t *triangles = nullptr;
    ForEachLine(data, size, [&](Line &line) {
        line.SkipSpace();
        const char *p = line.p, *end = line.end;
        if (p >= end)
            return true;
        // The keyword is the first word: a letter or two before a blank.
        const auto endsWord = [end](const char *at) { return at >= end || IsBlank(*at); };
        if (p[0] == 'f' && endsWord(p + 1)) {
            // Corners are words; only their count matters here.
            size_t corners = 0;
            bool inWord = false;
            for (p += 1; p < end; ++p) {
                const bool blank = IsBlank(*p);
                // A corner is counted where a blank is followed by a nonblank: "f 1 2 3 4" counts
                // four, which is two triangles.
                corners += !blank && !inWord;
                inWord = !blank;
            }
            if (!triangles)
                triangles = &survey.trianglesByMaterial[std::string()];
            *triangles += corners > 2 ? corners - 2 : 0;
        } else if (p[0] == 'v') {
            if (endsWord(p + 1))
                ++survey.positions;
            else if (p[1] == 't' && endsWord(p + 2))
                ++survey.texCoords;
            else if (p[1] == 'n' && endsWord(p + 2))
                ++survey.normals;
        } else {
            const std::string_view word = line.Word();
            if (word == "usemtl") {
                triangles = &survey.trianglesByMaterial[line.Rest()];
            } else if (word == "mtllib") {
                std::string rest = line.Rest();
                if (!rest.empty())
                    survey.materialLibraries.push_back(std::move(rest));
            }
        }
        return true;
    });
    return survey;
}

// Appends to out, so several libraries can be read into one list. On a bad number it stops and
// returns false, with the materials read up to then still in out.
bool ParseMtl(const char *data, size_t size, std::vector<Material> &out, std::string &error) {
    Material *current = nullptr;
    bool ok = true;
    ForEachLine(data, size, [&](Line &line) {
        const std::string_view word = line.Word();
        if (word == "newmtl") {
            out.push_back({});
            // Growing the list may move its elements, so this pointer is taken again after each
            // push_back.
            current = &out.back();
            current->name = line.Rest();
        } else if (!current || word.empty() || word[0] == '#') {
            // Statements before the first newmtl have no material to go to and are skipped, as are
            // comments.
            return true;
        } else if (word == "Kd") {
            for (float &c : current->diffuse)
                if (!line.Float(c)) {
                    ok = false;
                    error = "bad Kd";
                    return false;
                }
        } else if (word == "d" || word == "Tr") {
            float value = 1.0f;
            if (!line.Float(value)) {
                ok = false;
                error = "bad opacity";
                return false;
            }
            value = std::fmin(std::fmax(value, 0.0f), 1.0f);
            // "Tr" gives transparency, the reverse of "d": Tr 0.3 becomes opacity 0.7. When both
            // are present, the later line wins.
            current->opacity = word == "d" ? value : 1.0f - value;
        } else if (word == "map_Kd") {
            // Options come first; the file name is the last word.
            std::string_view last;
            while (!line.AtEnd())
                last = line.Word();
            // "map_Kd -s 1 1 1 wood.png" keeps "wood.png"; with no words after the keyword the map
            // is empty.
            current->diffuseMap = std::string(last);
        }
        return true;
    });
    return ok;
}

bool ParseObj(const char *data, size_t size, const std::vector<Material> &materials, Model &out,
              std::string &error) {
    return ParseObj(data, size, materials, SurveyObj(data, size), out, error);
}

// Expects out without groups, because cornersOf runs parallel to out.groups and gets entries just
// for the groups made here. On failure out holds what was read before the bad line.
bool ParseObj(const char *data, size_t size, const std::vector<Material> &materials,
              const Survey &survey, Model &out, std::string &error) {
    std::vector<float> positions, texCoords, normals;
    std::map<std::string, int, std::less<>> materialIndex;
    // Of materials sharing a name the first is used, since emplace does not replace an entry.
    for (size_t i = 0; i < materials.size(); ++i)
        materialIndex.emplace(materials[i].name, int(i));
    out.materials = materials;
    std::map<int, size_t> groupOf;
    // Triangles of each material, from the survey: a group is made with
    // room for all of its own, so its arrays never grow (a large model's
    // arrays would otherwise be copied and faulted in again and again). The
    // vertex lists are made at their size for the same reason.
    std::map<int, size_t> trianglesOf;
    for (const auto &[name, triangles] : survey.trianglesByMaterial) {
        auto found = name.empty() ? materialIndex.end() : materialIndex.find(name);
        // Names without a material and faces without a name all share key -1, so their counts are
        // added up.
        trianglesOf[found == materialIndex.end() ? -1 : found->second] += triangles;
    }
    const size_t positionLines = survey.positions, texCoordLines = survey.texCoords,
                 normalLines = survey.normals;
    ReserveForWriting(positions, 3 * positionLines);
    ReserveForWriting(texCoords, 2 * texCoordLines);
    ReserveForWriting(normals, 3 * normalLines);
    // Corners written into each group.
    std::vector<size_t> cornersOf;
    // Makes a group at the first face that draws with the material, so unused materials get none.
    // It returns an index because adding a group may move the others.
    auto groupFor = [&](int material) -> size_t {
        auto found = groupOf.find(material);
        if (found == groupOf.end()) {
            found = groupOf.emplace(material, out.groups.size()).first;
            out.groups.push_back({});
            Group &group = out.groups.back();
            group.material = material;
            const size_t triangles = trianglesOf[material];
            // Made whole at once, then written in place and cut to what
            // was written: one sweep clears the memory faster than a face
            // at a time.
            ReserveForWriting(group.positions, 9 * triangles);
            ReserveForWriting(group.normals, 9 * triangles);
            ReserveForWriting(group.texCoords, 6 * triangles);
            // The zeros written by resize also serve as the texture coordinates of corners that
            // name none.
            group.positions.resize(9 * triangles);
            group.normals.resize(9 * triangles);
            group.texCoords.resize(6 * triangles);
            cornersOf.push_back(0);
        }
        return found->second;
    };
    int material = -1;
    // The group of the current material (an index: the list grows).
    size_t groupIndex = SIZE_MAX;
    std::vector<Corner> corners;
    // The bounds of the corners written.
    float lowest[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    // Opposite infinities let the first corner set both bounds. Vertices no triangle uses do not
    // widen them.
    float highest[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    size_t lineNumber = 0;
    bool ok = true;
    // Returns false so that a visitor can record the error and end the walk in one statement.
    auto fail = [&](const char *what) {
        error = std::string(what) + " at line " + std::to_string(lineNumber);
        ok = false;
        return false;
    };
    ForEachLine(data, size, [&](Line &line) {
        ++lineNumber;
        const std::string_view word = line.Word();
        if (word == "v") {
            float p[3];
            // Further values on the line, such as a weight or a colour, are not read.
            for (float &c : p)
                if (!line.Float(c))
                    return fail("bad vertex");
            Append3(positions, p);
        } else if (word == "vt") {
            float t[2] = {0, 0};
            if (!line.Float(t[0]))
                return fail("bad texture coordinate");
            // The second coordinate may be missing and is then 0.
            if (!line.AtEnd() && !line.Float(t[1]))
                return fail("bad texture coordinate");
            texCoords.push_back(t[0]);
            texCoords.push_back(t[1]);
        } else if (word == "vn") {
            float n[3];
            for (float &c : n)
                if (!line.Float(c))
                    return fail("bad normal");
            Append3(normals, n);
        } else if (word == "usemtl") {
            const std::string name = line.Rest();
            auto found = materialIndex.find(name);
            material = found == materialIndex.end() ? -1 : found->second;
            // Makes the next face look up its group; a usemtl without faces after it creates
            // nothing.
            groupIndex = SIZE_MAX;
        } else if (word == "f") {
            corners.clear();
            while (!line.AtEnd()) {
                if (corners.size() >= size_t(kMaxCorners))
                    return fail("face too large");
                Corner corner;
                // The counts are those at this line, so a face can name only items above it, and
                // -1 means the latest one read.
                if (!ParseCorner(line.Word(), positions.size() / 3, texCoords.size() / 2,
                                 normals.size() / 3, corner))
                    return fail("bad face index");
                corners.push_back(corner);
            }
            if (corners.size() < 3)
                return true; // a point or a line draws nothing
            if (groupIndex == SIZE_MAX)
                groupIndex = groupFor(material);
            Group *group = &out.groups[groupIndex];
            bool everyNormal = true;
            for (const Corner &k : corners)
                everyNormal = everyNormal && k.vn >= 0;
            const size_t triangles = corners.size() - 2;
            // References into cornersOf and out.groups are taken after groupFor, which may add to
            // both and move their elements.
            size_t &written = cornersOf[groupIndex];
            // Reached when the survey counted fewer triangles for this group than the text holds.
            // With 6 corners written, a quad adds 6 more and needs 36 floats. The three arrays are
            // resized together, so checking positions covers them all.
            if (3 * (written + 3 * triangles) > group->positions.size()) {
                const size_t room = std::max(2 * written, written + 3 * triangles);
                group->positions.resize(3 * room);
                group->normals.resize(3 * room);
                group->texCoords.resize(2 * room);
            }
            float *position = group->positions.data() + 3 * written;
            float *normal = group->normals.data() + 3 * written;
            float *coordinate = group->texCoords.data() + 2 * written;
            written += 3 * triangles;
            // Faces are split as a fan around the first corner: 0 1 2 3 gives (0, 1, 2) and (0, 2,
            // 3).
            for (size_t j = 1; j + 1 < corners.size(); ++j) {
                const Corner tri[3] = {corners[0], corners[j], corners[j + 1]};
                // The face's own normal serves corners the file gives none.
                float face[3] = {0, 0, 1};
                if (!everyNormal) {
                    const float *a = &positions[3 * size_t(tri[0].v)];
                    const float *b = &positions[3 * size_t(tri[1].v)];
                    const float *c = &positions[3 * size_t(tri[2].v)];
                    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                    // The cross product of two edges from the first corner, so the corner order
                    // decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
                    const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                        u[0] * w[1] - u[1] * w[0]};
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // A triangle without area has no direction and keeps (0, 0, 1), which avoids
                    // dividing by zero.
                    if (length > 0.0f)
                        for (int i = 0; i < 3; ++i)
                            face[i] = n[i] / length;
                }
                for (const Corner &k : tri) {
                    const float *p = &positions[3 * size_t(k.v)];
                    const float *n = k.vn >= 0 ? &normals[3 * size_t(k.vn)] : face;
                    for (int i = 0; i < 3; ++i) {
                        // Corners are copied out in full, as the groups have no index list; a
                        // vertex shared by several triangles is repeated.
                        position[i] = p[i];
                        normal[i] = n[i];
                        lowest[i] = std::min(lowest[i], p[i]);
                        highest[i] = std::max(highest[i], p[i]);
                    }
                    position += 3;
                    normal += 3;
                    if (k.vt >= 0) {
                        coordinate[0] = texCoords[2 * size_t(k.vt)];
                        coordinate[1] = texCoords[2 * size_t(k.vt) + 1];
                    }
                    coordinate += 2;
                }
            }
            out.hasBounds = true;
        }
        return true;
    });
    // Drops room that was sized but not written. This runs after a failed parse too, so the arrays
    // end at the last face written.
    for (size_t g = 0; g < out.groups.size(); ++g) {
        out.groups[g].positions.resize(3 * cornersOf[g]);
        out.groups[g].normals.resize(3 * cornersOf[g]);
        out.groups[g].texCoords.resize(2 * cornersOf[g]);
    }
    // Without a drawn face the bounds in out keep their earlier values instead of receiving
    // infinities.
    if (out.hasBounds)
        for (int i = 0; i < 3; ++i) {
            out.min[i] = lowest[i];
            out.max[i] = highest[i];
        }
    return ok;
}

} // namespace obj
