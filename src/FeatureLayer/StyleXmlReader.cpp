/*
 * Turns the XML text of a style into a CFeatureStyle object. ParseStyleXML loads the text,
 * ReadStyle picks the kind from the first child of the Style element and lets that kind's entry in
 * the Kinds table fill its own parameters, then adds level of detail, altitude, annotation and
 * visibility. Parameters that may differ per feature go through ReadStyleValue, which gives null
 * for a missing or empty element and attaches the script evaluator. Elements are mostly looked up
 * with FindDescendant, so the first match in document order counts, at whatever depth, and case
 * matters. A failed number or truth conversion travels up as an exception and ends in
 * ParseStyleXML as a null style.
 */
#include "FeatureLayer/StyleXmlReader.h"

#include <functional>
#include <iterator>

#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/StyleScript.h"
#include "platform/text/Utf16.h"
#include "scene/ResPacker.h"

using Node = StyleXmlDocument::Node;
using platform::_variant_t;
using platform::EqualsIgnoringCase;

namespace {

struct WordCode {
    const wchar_t *word;
    int32_t code;
};

// The code of `word` in the table (case ignored or exact), or `fallback`.
template <size_t N>
int32_t CodeOf(const WordCode (&table)[N], const std::wstring &word, bool ignoreCase,
               int32_t fallback) {
    // Scans in table order and stops at the first match. No table holds an empty word, so an empty
    // word falls through to the fallback.
    for (const WordCode &entry : table)
        if (ignoreCase ? EqualsIgnoringCase(word, entry.word) : word == entry.word)
            return entry.code;
    return fallback;
}

constexpr WordCode kLockModes[] = {{L"Decal", LockDecal},
                                   {L"Axis", LockAxis},
                                   {L"TextUp", LockTextUp},
                                   {L"AutoPitch", LockAutoPitch},
                                   {L"AutoPitchTextUp", LockAutoPitchTextUp},
                                   {L"AutoYaw", LockAutoYaw}};
constexpr WordCode kVAligns[] = {
    {L"Top", VAlignTop}, {L"Center", VAlignCenter}, {L"Bottom", VAlignBottom}};
constexpr WordCode kHAligns[] = {
    {L"Left", HAlignLeft}, {L"Center", HAlignCenter}, {L"Right", HAlignRight}};
constexpr WordCode kLineStyles[] = {
    {L"Solid", 0xFFFF},       {L"XLargeDash", 0xFFE0},  {L"LargeDash", 0xFF00},
    {L"MdediumDash", 0xF8F8}, {L"SmallDash", 0xF0F0},   {L"TinyDash", 0xCCCC},
    {L"Dots", 0xAAAA},        {L"DashDotDash", 0xF18F}, {L"DashDotDotDash", 0xE667}};
constexpr WordCode kEqualities[] = {{L"All", CStyleClassification::EqualityAll},
                                    {L"Upper", CStyleClassification::EqualityUpper},
                                    {L"Lower", CStyleClassification::EqualityLower},
                                    {L"None", CStyleClassification::EqualityNone}};
// ReadStyle scans this table itself instead of calling CodeOf, because it needs the matching word
// as spelled here as well as the code.
constexpr WordCode kAltitudeModes[] = {{L"Absolute", AltitudeAbsolute},
                                       {L"RelativeToGround", AltitudeRelativeToGround},
                                       {L"ClampToGround", AltitudeClampToGround}};
// The code is stored directly in m_bMetersPerTile, so MetersPerTile must stay nonzero and
// TilesPerAxis zero.
constexpr WordCode kTilingMethods[] = {{L"TilesPerAxis", 0}, {L"MetersPerTile", 1}};
constexpr WordCode kSphereStyles[] = {{L"Normal", SphereNormal},
                                      {L"UpperHalf", SphereUpperHalf},
                                      {L"LowerHalf", SphereLowerHalf},
                                      {L"UpperHalfBase", SphereUpperHalfBase},
                                      {L"LowerHalfBase", SphereLowerHalfBase}};
constexpr WordCode kArrow2DStyles[] = {{L"ArrowStyle0", 0},
                                       {L"ArrowStyle1", 1},
                                       {L"ArrowStyle2", 2},
                                       {L"ArrowStyle3", 3},
                                       {L"ArrowStyle4", 4}};
constexpr WordCode kArrow3DStyles[] = {{L"ArrowStyle0", 0}, {L"ArrowStyle1", 1}};

// Builds the lookup from the direct Exact and Range children, added in document order with exact
// cases before ranges, plus an optional Other. Result texts are trimmed by TextContent and stored
// as text variants.
std::unique_ptr<CStyleClassification> ReadClassification(const StyleXmlDocument &document,
                                                         Node element, bool isPath) {
    auto classification = std::make_unique<CStyleClassification>();
    classification->m_strLookupField = document.GetAttributeString(element, L"LookupField");
    for (Node exact : element.children("Exact")) {
        std::wstring key = document.GetAttributeString(exact, L"Value");
        if (isPath)
            key = ResPacker::instance().GetFile(key, L"");
        classification->AddExact(_variant_t(key),
                                 _variant_t(StyleXmlDocument::TextContent(exact)));
    }
    for (Node range : element.children("Range")) {
        // A bound that is not a number raises VariantConversionError, which nothing here catches:
        // one bad range costs the whole style, not just this entry.
        const double lower = document.GetAttribute(range, L"Lower").ToDouble();
        const double upper = document.GetAttribute(range, L"Upper").ToDouble();
        // A missing or unknown word gives kNoEquality, a code of its own, so it stays distinct
        // from an explicit None.
        const int32_t equality =
            CodeOf(kEqualities, document.GetAttributeString(range, L"Equality"), true,
                   CStyleClassification::kNoEquality);
        classification->AddRange(lower, upper, _variant_t(StyleXmlDocument::TextContent(range)),
                                 equality);
    }
    // An Other element that is present but blank still sets m_vtOther, to empty text; without the
    // element the member keeps what the constructor gave it.
    if (Node other = StyleXmlDocument::FindDescendant(element, L"Other"))
        classification->m_vtOther = _variant_t(StyleXmlDocument::TextContent(other));
    return classification;
}

// The style of a kind word, built by its default constructor, and the reading
// of the kind's own parameters from its element.
using KindReader = std::function<std::unique_ptr<CFeatureStyle>(const StyleXmlDocument &, Node)>;

// Shorthand that binds a document and a start node, so the kind readers can write read(L"Radius")
// for a value below that node. It holds the document by reference and must not outlive it.
struct Reader {
    const StyleXmlDocument &document;
    Node node;
    StyleValuePtr operator()(const wchar_t *name) const {
        return ReadStyleValue(document, node, name);
    }
};

// With yawOnly set, Pitch and Roll elements are ignored and those members keep their constructed
// values. The radial kinds RegularPolygon, Ellipse and Arc use it this way.
void ReadOrientation(const Reader &read, CFeatureStyleLocation &style, bool yawOnly) {
    style.m_pYaw = read(L"Yaw");
    if (yawOnly)
        return;
    style.m_pPitch = read(L"Pitch");
    style.m_pRoll = read(L"Roll");
}

// Colours, line pattern and texture of the shapes.
void ReadShapeBlock(const Reader &read, CFeatureStyleRenPrim &style) {
    style.m_pLineColor = read(L"LineColor");
    style.m_pFillColor = read(L"FillColor");
    style.m_pBackColor = read(L"BackColor");
    style.m_nLineStyle = LineStyleFromName(read.document.GetAttributeString(read.node, L"LineStyle"));
    // The texture settings are read only when a Texture element exists; otherwise they stay as
    // constructed.
    Node texture = StyleXmlDocument::FindDescendant(read.node, L"Texture");
    if (!texture)
        return;
    // A second Reader anchored at the Texture element keeps the searches for File, ScaleX and the
    // rest from matching elements elsewhere in the shape.
    const Reader inTexture{read.document, texture};
    style.m_pTextureFile = inTexture(L"File");
    style.m_bMetersPerTile = CodeOf(
        kTilingMethods, read.document.GetAttributeString(texture, L"TilingMethod"), false, 0);
    style.m_pTextureScaleX = inTexture(L"ScaleX");
    style.m_pTextureScaleY = inTexture(L"ScaleY");
    style.m_pTextureRotateAngle = inTexture(L"RotateAngle");
}

// A template because it needs one object that converts to both CFeatureStyleLocation and
// CFeatureStyleRenPrim and also has the segment and radius members, which the two helpers'
// parameter types do not offer together.
template <class Style> void ReadRadial(const Reader &read, Style &style, bool yawOnly) {
    ReadOrientation(read, style, yawOnly);
    ReadShapeBlock(read, style);
    // Element names are compared exactly, so the lower-case "of" is part of the format:
    // NumberOfSegments in a document would not be found.
    style.m_pNumberOfSegments = read(L"NumberofSegments");
    style.m_pRadius = read(L"Radius");
}

template <class Style> void ReadRectangular(const Reader &read, Style &style) {
    ReadOrientation(read, style, false);
    ReadShapeBlock(read, style);
    style.m_pWidth = read(L"Width");
    style.m_pDepth = read(L"Depth");
}

// Wraps a fill function into a KindReader: it default-constructs the concrete style, lets fill set
// members on it, and returns it as the base type. Because fill receives the concrete type, the
// generic lambdas below reach the kind's own members without a cast, and whatever they leave alone
// keeps its default.
template <class Style, class Fill> KindReader Kind(Fill fill) {
    return [fill](const StyleXmlDocument &document, Node node) -> std::unique_ptr<CFeatureStyle> {
        auto style = std::make_unique<Style>();
        fill(Reader{document, node}, *style);
        return style;
    };
}

struct KindEntry {
    const wchar_t *word;
    KindReader read;
};

// Built once, on the first call, and then shared read-only; the language makes that first
// initialisation safe between threads. A new kind needs only an entry here, with a word that
// differs from the others by more than case, since ReadStyle takes the first match.
const std::vector<KindEntry> &Kinds() {
    static const std::vector<KindEntry> kinds = {
        {L"ImageLabel", Kind<CFeatureStyleImageLabel>([](const Reader &read, auto &style) {
             style.m_pURL = read(L"URL");
             style.m_pScale = read(L"Scale");
             ReadLabelPlacement(read.document, read.node, style.m_eLockMode, style.m_eVAlign,
                                style.m_eHAlign);
             // Text that is no truth value raises VariantConversionError here, so the whole style
             // is dropped.
             style.m_bLimitGrowth = read.document.GetAttribute(read.node, L"LimitGrowth").ToBool();
         })},
        {L"Model", Kind<CFeatureStyleModel>([](const Reader &read, auto &style) {
             ReadOrientation(read, style, false);
             style.m_pScale = read(L"Scale");
             style.m_pURL = read(L"URL");
         })},
        {L"Polyline", Kind<CFeatureStylePolyline>([](const Reader &read, auto &style) {
             style.m_pLineColor = read(L"LineColor");
             style.m_pLineWidth = read(L"LineWidth");
             style.m_pBackColor = read(L"BackColor");
             style.m_nLineStyle =
                 LineStyleFromName(read.document.GetAttributeString(read.node, L"LineStyle"));
         })},
        {L"Polygon2D", Kind<CFeatureStylePolygon2D>([](const Reader &read, auto &style) {
             style.m_pLineColor = read(L"LineColor");
             style.m_pFillColor = read(L"FillColor");
         })},
        {L"Polygon3D", Kind<CFeatureStylePolygon3D>([](const Reader &read, auto &style) {
             style.m_pLineColor = read(L"LineColor");
             style.m_pFillColor = read(L"FillColor");
             style.m_pRoofAltitude = read(L"RoofAltitude");
         })},
        {L"RegularPolygon",
         Kind<CFeatureStyleRegularPolygon>(
             [](const Reader &read, auto &style) { ReadRadial(read, style, true); })},
        {L"Ellipse", Kind<CFeatureStyleEllipse>([](const Reader &read, auto &style) {
             ReadRadial(read, style, true);
             style.m_pRadius2 = read(L"Radius2");
         })},
        {L"Arc", Kind<CFeatureStyleArc>([](const Reader &read, auto &style) {
             ReadRadial(read, style, true);
             style.m_pRadius2 = read(L"Radius2");
             style.m_pStartAngle = read(L"StartAngle");
             style.m_pEndAngle = read(L"EndAngle");
         })},
        {L"Cylinder", Kind<CFeatureStyleCylinder>([](const Reader &read, auto &style) {
             ReadRadial(read, style, false);
             style.m_pHeight = read(L"Height");
         })},
        {L"Cone", Kind<CFeatureStyleCone>([](const Reader &read, auto &style) {
             ReadRadial(read, style, false);
             style.m_pHeight = read(L"Height");
         })},
        {L"Rectangle", Kind<CFeatureStyleRectangle>(
                           [](const Reader &read, auto &style) { ReadRectangular(read, style); })},
        {L"Box", Kind<CFeatureStyleBox>([](const Reader &read, auto &style) {
             ReadRectangular(read, style);
             style.m_pHeight = read(L"Height");
         })},
        {L"Pyramid", Kind<CFeatureStylePyramid>([](const Reader &read, auto &style) {
             ReadRectangular(read, style);
             style.m_pHeight = read(L"Height");
         })},
        {L"Arrow2D", Kind<CFeatureStyleArrow2D>([](const Reader &read, auto &style) {
             ReadOrientation(read, style, false);
             ReadShapeBlock(read, style);
             // The two arrow kinds have separate tables and fallbacks. ArrowStyle2 gives 2 here,
             // but in Arrow3D it is unknown and gives 0; a missing attribute gives 3 here and 0
             // there.
             style.m_nArrowStyle = CodeOf(
                 kArrow2DStyles, read.document.GetAttributeString(read.node, L"ArrowStyle"),
                 false, 3);
             style.m_pLength = read(L"Length");
         })},
        {L"Arrow3D", Kind<CFeatureStyleArrow3D>([](const Reader &read, auto &style) {
             ReadOrientation(read, style, false);
             ReadShapeBlock(read, style);
             style.m_nArrowStyle = CodeOf(
                 kArrow3DStyles, read.document.GetAttributeString(read.node, L"ArrowStyle"),
                 false, 0);
             style.m_pLength = read(L"Length");
             style.m_pHeight = read(L"Height");
         })},
        {L"Sphere", Kind<CFeatureStyleSphere>([](const Reader &read, auto &style) {
             ReadOrientation(read, style, false);
             ReadShapeBlock(read, style);
             // CodeOf works in int32_t, hence the cast back to the enum; the table holds only
             // SphereStyle constants, so the result is a valid one.
             style.m_eSphereStyle = SphereStyle(CodeOf(
                 kSphereStyles, read.document.GetAttributeString(read.node, L"SphereStyle"), false,
                 SphereNormal));
             style.m_pRadius = read(L"Radius");
             style.m_pSegmentDensity = read(L"SegmentDensity");
         })},
    };
    return kinds;
}

// Scale, altitude, line drawing and font are read as plain attributes, fixed for the style, while
// the text and the LOD limits are style values that a script or classification can vary per
// feature.
std::unique_ptr<CFeatureStyleAnnotation> ReadAnnotation(const StyleXmlDocument &document,
                                                        Node node) {
    auto annotation = std::make_unique<CFeatureStyleAnnotation>();
    ReadLabelPlacement(document, node, annotation->m_eLockMode, annotation->m_eVAlign,
                       annotation->m_eHAlign);
    annotation->m_dScale = document.GetAttribute(node, L"Scale").ToDouble();
    annotation->m_dAltitude = document.GetAttribute(node, L"Altitude").ToDouble();
    annotation->m_bDrawLine = document.GetAttribute(node, L"DrawLine").ToBool();
    Node lod = StyleXmlDocument::FindDescendant(node, L"LOD");
    // HasChildNodes answers false for a null node, so this one test covers both a missing LOD and
    // an empty one.
    if (StyleXmlDocument::HasChildNodes(lod)) {
        annotation->m_pLODMin = ReadStyleValue(document, lod, L"Min");
        annotation->m_pLODMax = ReadStyleValue(document, lod, L"Max");
    }
    // Without a Font element the name, size and both colours keep their constructed values.
    if (Node font = StyleXmlDocument::FindDescendant(node, L"Font")) {
        annotation->m_strFontName = document.GetAttributeString(font, L"Name");
        annotation->m_nFontSize = document.GetAttribute(font, L"Size").ToInt();
        annotation->m_clrColor = HexStringToColor(document.GetAttributeString(font, L"Color"));
        annotation->m_clrBackColor =
            HexStringToColor(document.GetAttributeString(font, L"BackColor"));
    }
    annotation->m_pText = ReadStyleValue(document, node, L"Text");
    return annotation;
}

std::unique_ptr<CFeatureStyle> ReadStyle(const StyleXmlDocument &document) {
    Node root = document.Root();
    Node styleNode = StyleXmlDocument::FindDescendant(root, L"Style");
    if (!StyleXmlDocument::HasChildNodes(styleNode))
        return nullptr;
    // Only the first child decides the kind. Whitespace before it is dropped on loading, but a
    // comment there is a node named "#comment", which matches no entry, so the style comes out
    // null.
    Node kindNode = styleNode.first_child();
    const std::wstring kindWord = StyleXmlDocument::NodeName(kindNode);
    std::unique_ptr<CFeatureStyle> style;
    for (const KindEntry &kind : Kinds())
        if (EqualsIgnoringCase(kindWord, kind.word)) {
            style = kind.read(document, kindNode);
            break;
        }
    if (!style)
        return nullptr;

    // From here on the searches start at the document node, not at the kind's element, so these
    // settings are found inside or outside Style; the first in document order is taken.
    Node lod = StyleXmlDocument::FindDescendant(root, L"LOD");
    if (StyleXmlDocument::HasChildNodes(lod)) {
        style->m_pLODMin = ReadStyleValue(document, lod, L"Min");
        style->m_pLODMax = ReadStyleValue(document, lod, L"Max");
    }
    if (Node altitude = StyleXmlDocument::FindDescendant(root, L"Altitude")) {
        // Order is an attribute, so it is read even when the Altitude element has no child to name
        // a mode.
        style->m_nAltitudeOrder = document.GetAttribute(altitude, L"Order").ToInt();
        if (StyleXmlDocument::HasChildNodes(altitude)) {
            const std::wstring modeWord = StyleXmlDocument::NodeName(altitude.first_child());
            for (const WordCode &mode : kAltitudeModes)
                if (EqualsIgnoringCase(modeWord, mode.word)) {
                    // A first child spelled relativetoground selects the mode here, yet the
                    // exact-case search for RelativeToGround does not match it and m_pAltitude
                    // becomes null.
                    style->m_eAltitudeMode = AltitudeMode(mode.code);
                    // Looked up by the word's own spelling, not the document's.
                    style->m_pAltitude = ReadStyleValue(document, altitude, mode.word);
                }
        }
    }
    if (Node annotation = StyleXmlDocument::FindDescendant(root, L"Annotation"))
        style->m_pAnnotation = ReadAnnotation(document, annotation);
    style->m_pVisibility = ReadStyleValue(document, document.DocumentElement(), L"Visibility");
    return style;
}

} // namespace

// Null stands for every handled failure alike: text that does not load, no filled Style element,
// an unknown kind, a failed conversion or exhausted memory. The document is local, so the returned
// style must not keep Node handles; the readers pass on copied texts and numbers instead.
std::unique_ptr<CFeatureStyle> ParseStyleXML(const std::wstring &xml) {
    try {
        StyleXmlDocument document(xml, false);
        if (!document.IsLoaded())
            return nullptr;
        return ReadStyle(document);
    } catch (const platform::VariantConversionError &) {
        // A number or truth value that is none: the layer gets no style
        // rather than an error its caller would have to know about.
        return nullptr;
    } catch (const std::bad_alloc &) {
        // Running out of memory also costs only this style; a partly filled one is released while
        // the exception unwinds.
        return nullptr;
    }
}

// Reads a parameter whose first child names its form: Value for a constant, Script for a script,
// Classification for a lookup. A Radius element holding a Value of 5 gives the constant text "5";
// one holding a bare 5 has "#text" as its first child and gives null.
std::unique_ptr<CStyleValue> ReadStyleValue(const StyleXmlDocument &document, Node node,
                                            const wchar_t *name) {
    if (!StyleXmlDocument::HasChildNodes(node))
        return nullptr;
    // The view makes this a comparison of characters; comparing the two pointers directly would
    // test addresses. Only the exact name URL gets its text passed through ResPacker.
    const bool isPath = std::wstring_view(name) == L"URL";
    Node element = StyleXmlDocument::FindDescendant(node, name);
    if (!StyleXmlDocument::HasChildNodes(element))
        return nullptr;
    Node form = element.first_child();
    const std::wstring formWord = StyleXmlDocument::NodeName(form);
    std::unique_ptr<CStyleValue> value;
    if (EqualsIgnoringCase(formWord, L"Value")) {
        std::wstring text = StyleXmlDocument::TextContent(form);
        // A blank constant counts as absent, so callers see null rather than an empty value.
        // Scripts get no such test.
        if (text.empty())
            return nullptr;
        if (isPath)
            text = ResPacker::instance().GetFile(text, L"");
        // The argument type selects the constructor: a variant makes a constant, while the plain
        // string in the next branch makes a script. Dropping the _variant_t here would turn
        // constants into scripts.
        value = std::make_unique<CStyleValue>(_variant_t(text));
    } else if (EqualsIgnoringCase(formWord, L"Script")) {
        value = std::make_unique<CStyleValue>(StyleXmlDocument::TextContent(form));
    } else if (EqualsIgnoringCase(formWord, L"Classification")) {
        // The constructor takes a raw pointer, so release() gives up this side's ownership and the
        // classification is not deleted at the end of the statement.
        value = std::make_unique<CStyleValue>(ReadClassification(document, form, isPath).release());
    } else {
        return nullptr;
    }
    // Set for each of the three forms, so code that evaluates a value need not know which form it
    // was read from.
    value->m_pfnEvaluate = &EvaluateStyleScript;
    return value;
}

// The lock mode works differently from the alignments: its incoming value is the fallback, so
// callers must pass an initialised variable and each style keeps its own default. The alignments
// are overwritten regardless, with Top and Left when the attribute is missing or unknown.
void ReadLabelPlacement(const StyleXmlDocument &document, Node node, int32_t &lockMode,
                        int32_t &vAlign, int32_t &hAlign) {
    lockMode = CodeOf(kLockModes, document.GetAttributeString(node, L"LockMode"), true, lockMode);
    vAlign = CodeOf(kVAligns, document.GetAttributeString(node, L"VAlign"), true, VAlignTop);
    hAlign = CodeOf(kHAligns, document.GetAttributeString(node, L"HAlign"), true, HAlignLeft);
}

// Case counts here, unlike for lock modes and alignments: "Dots" gives 0xAAAA, while "dots" or an
// empty name gives kSolidLineStyle.
int32_t LineStyleFromName(const std::wstring &name) {
    return CodeOf(kLineStyles, name, false, kSolidLineStyle);
}
