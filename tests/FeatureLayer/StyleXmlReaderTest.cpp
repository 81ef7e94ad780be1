/*
 * Checks the way from a style document to a style object. ParseStyleXML takes the XML text and
 * returns a style of the kind named inside Style, or null if the document is unusable; the tests
 * then look into its fields, and for classifications and scripts also evaluate them against sample
 * features. StyleXmlDocument, which holds the loaded XML, is tested on its own for the nesting
 * limit, attribute access and loading from files. The URL test changes the shared ResPacker and
 * has to put its setting back.
 */
#include "FeatureLayer/StyleXmlReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FeatureLayer/CFeatureStyle.h"
#include "platform/text/Utf16.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"

using test::TempFolder;

using platform::_variant_t;

namespace {

// The default documents new local layers get: one line, groups separated by
// three tabs and a blank.
std::wstring DefaultDocument(std::initializer_list<const wchar_t *> styleGroups) {
    const std::wstring separator = L"\t\t\t ";
    std::wstring text = L"<?xml version=\"1.0\"?>" + separator +
                        L"<FeatureLayer xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
                        separator + L"<Visibility><Value>True</Value></Visibility>" + separator +
                        L"<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>" +
                        separator +
                        L"<Altitude Order=\"0\"><Absolute><Value>0</Value></Absolute></Altitude>" +
                        separator + L"<Style>";
    for (const wchar_t *group : styleGroups)
        text += separator + group;
    return text + separator + L"</Style>" + separator + L"</FeatureLayer>";
}

// The label's opening tag, its children and its closing tag are separate groups, so the
// separator's blanks also fall inside ImageLabel and the reader has to pass over them.
const std::wstring kPointDocument = DefaultDocument(
    {L"<ImageLabel LockMode=\"Decal\" VAlign=\"Top\" HAlign=\"Left\" LimitGrowth=\"false\">",
     L"<URL><Value /></URL><Scale><Value>1.0</Value></Scale>", L"</ImageLabel>"});
const std::wstring kLineDocument = DefaultDocument(
    {L"<Polyline LineStyle=\"Solid\"><LineColor><Value>ff00ff00</Value></LineColor></Polyline>"});
const std::wstring kPolygonDocument =
    DefaultDocument({L"<Polygon2D><LineColor><Value>FF00FF00</Value></LineColor><FillColor>"
                     L"<Value>ffffffff</Value></FillColor></Polygon2D>"});

// A missing value and one of another kind both give a marker text, so a wrong style fails the
// comparison instead of dereferencing a null pointer.
std::wstring Constant(const StyleValuePtr &value) {
    if (!value || value->m_nType != CStyleValue::Constant)
        return L"<none>";
    return value->m_vtValue.Text();
}

// These settings stand beside Style in the document, not inside it, yet they end up in the style
// object whatever its kind. The mode comes from the name of the element within Altitude, the order
// from the attribute.
void ExpectLayerDefaults(const CFeatureStyle &style) {
    EXPECT_EQ(Constant(style.m_pVisibility), L"True");
    EXPECT_EQ(Constant(style.m_pLODMin), L"0");
    EXPECT_EQ(Constant(style.m_pLODMax), L"100000000");
    EXPECT_EQ(style.m_eAltitudeMode, AltitudeAbsolute);
    EXPECT_EQ(Constant(style.m_pAltitude), L"0");
    EXPECT_EQ(style.m_nAltitudeOrder, 0);
    EXPECT_FALSE(style.m_pAnnotation);
}

TEST(StyleXmlReaderTest, DefaultPointDocument) {
    auto style = ParseStyleXML(kPointDocument);
    ASSERT_TRUE(style);
    // The kind is asserted first because the static_cast below checks nothing itself.
    ASSERT_EQ(style->m_eFeatureType, CFeatureStyle::ImageLabel);
    auto &label = static_cast<CFeatureStyleImageLabel &>(*style);
    // The document does have a URL, but its Value is empty, and that counts as no value at all.
    EXPECT_FALSE(label.m_pURL);
    EXPECT_EQ(Constant(label.m_pScale), L"1.0");
    EXPECT_EQ(label.m_eLockMode, LockDecal);
    EXPECT_EQ(label.m_eVAlign, VAlignTop);
    EXPECT_EQ(label.m_eHAlign, HAlignLeft);
    EXPECT_FALSE(label.m_bLimitGrowth);
    ExpectLayerDefaults(*style);
}

TEST(StyleXmlReaderTest, DefaultLineDocument) {
    auto style = ParseStyleXML(kLineDocument);
    ASSERT_TRUE(style);
    ASSERT_EQ(style->m_eFeatureType, CFeatureStyle::Polyline);
    auto &line = static_cast<CFeatureStylePolyline &>(*style);
    EXPECT_EQ(Constant(line.m_pLineColor), L"ff00ff00");
    EXPECT_EQ(line.m_nLineStyle, 0xFFFF);
    // A property the document leaves out stays null; the reader puts no default value in its
    // place.
    EXPECT_FALSE(line.m_pLineWidth);
    ExpectLayerDefaults(*style);
}

TEST(StyleXmlReaderTest, DefaultPolygonDocument) {
    auto style = ParseStyleXML(kPolygonDocument);
    ASSERT_TRUE(style);
    ASSERT_EQ(style->m_eFeatureType, CFeatureStyle::Polygon2D);
    auto &polygon = static_cast<CFeatureStylePolygon2D &>(*style);
    // Constants are kept as the text that was written, upper case included. Turning them into a
    // colour is a later step.
    EXPECT_EQ(Constant(polygon.m_pLineColor), L"FF00FF00");
    EXPECT_EQ(Constant(polygon.m_pFillColor), L"ffffffff");
    ExpectLayerDefaults(*style);
}

// Three groups of input give null: text that is not XML, a Style without a known kind element, and
// attributes that cannot be converted. One bad number or truth value, even deep inside a
// classification, costs the whole style and not just that property. The document with an external
// entity gives no style either.
TEST(StyleXmlReaderTest, DocumentsWithoutAStyle) {
    const wchar_t *cases[] = {
        L"",
        L"not xml",
        L"<FeatureLayer><Style></Style></FeatureLayer>",
        L"<FeatureLayer><Style><Hexagon/></Style></FeatureLayer>",
        L"<FeatureLayer><Style>text</Style></FeatureLayer>",
        L"<FeatureLayer><Altitude Order=\"abc\"/><Style><Polyline/></Style></FeatureLayer>",
        L"<FeatureLayer><Style><ImageLabel LimitGrowth=\"maybe\"/></Style></FeatureLayer>",
        L"<FeatureLayer><Style><Polygon2D><FillColor><Classification><Range Lower=\"x\"/>"
        L"</Classification></FillColor></Polygon2D></Style></FeatureLayer>",
        L"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><FeatureLayer><Style>&e;"
        L"</Style></FeatureLayer>",
    };
    for (const wchar_t *text : cases)
        EXPECT_FALSE(ParseStyleXML(text)) << platform::WideToUtf8(text);
}

// A polyline whose line colour is a constant buried `levels` elements below
// its Value element: the deepest element lies 5 + levels down.
std::wstring PolylineWithBuriedColour(size_t levels) {
    std::wstring text = L"<L><Style><Polyline><LineColor><Value>";
    for (size_t i = 0; i < levels; ++i)
        text += L"<a>";
    text += L"ff00ff00";
    for (size_t i = 0; i < levels; ++i)
        text += L"</a>";
    return text + L"</Value></LineColor></Polyline></Style></L>";
}

// Styles come from hosts, project files and served records: a document
// nested far deeper than any style needs gives no style instead of running
// the reading thread out of stack.
TEST(StyleXmlReaderTest, NestingBeyondTheLimitGivesNoStyle) {
    // Value is the fifth element down, so this many levels put the innermost element exactly on
    // the limit, and one more goes past it.
    const size_t deepestAllowed = StyleXmlDocument::kMaxNestingDepth - 5;
    auto style = ParseStyleXML(PolylineWithBuriedColour(deepestAllowed));
    ASSERT_TRUE(style);
    auto *polyline = dynamic_cast<CFeatureStylePolyline *>(style.get());
    ASSERT_TRUE(polyline && polyline->m_pLineColor);
    // The text lies many elements below Value and is still found, so a constant is read from
    // everything beneath its Value element.
    EXPECT_EQ(polyline->m_pLineColor->m_vtValue.Text(), L"ff00ff00");

    EXPECT_FALSE(ParseStyleXML(PolylineWithBuriedColour(deepestAllowed + 1)));
    EXPECT_FALSE(ParseStyleXML(PolylineWithBuriedColour(500000)));
    // The document itself refuses to load, so the limit takes effect before any style is read from
    // it.
    EXPECT_FALSE(StyleXmlDocument(PolylineWithBuriedColour(500000), false).IsLoaded());
}

// Three kinds of name follow different rules. The kind (polyline) and the form (value) match in
// any case, while the property name must be exact, so linecolor is passed over like an unknown
// element and does not spoil the rest.
TEST(StyleXmlReaderTest, KindWordsIgnoreCaseValueNamesDoNot) {
    auto style = ParseStyleXML(L"<L><Style><polyline><linecolor><Value>ff</Value></linecolor>"
                               L"<LineWidth><value>3</value></LineWidth></polyline></Style></L>");
    ASSERT_TRUE(style);
    auto &line = static_cast<CFeatureStylePolyline &>(*style);
    EXPECT_EQ(line.m_eFeatureType, CFeatureStyle::Polyline);
    EXPECT_FALSE(line.m_pLineColor);
    EXPECT_EQ(Constant(line.m_pLineWidth), L"3") << "the form word ignores case";
}

// The mode is recognised in any case, but its value is found only under the exact element name.
// Here clamptoground sets the mode while the 5 is lost. An unknown word such as Sideways leaves
// the default mode and no altitude, and the document still gives a style.
TEST(StyleXmlReaderTest, AltitudeModeWordIgnoresCaseButItsValueDoesNot) {
    auto style = ParseStyleXML(L"<L><Altitude Order=\"4\"><clamptoground><Value>5</Value>"
                               L"</clamptoground></Altitude><Style><Model/></Style></L>");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->m_eAltitudeMode, AltitudeClampToGround);
    EXPECT_FALSE(style->m_pAltitude);
    EXPECT_EQ(style->m_nAltitudeOrder, 4);
    auto other = ParseStyleXML(L"<L><Altitude><Sideways><Value>5</Value></Sideways></Altitude>"
                               L"<Style><Model/></Style></L>");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->m_eAltitudeMode, AltitudeRelativeToGround);
    EXPECT_FALSE(other->m_pAltitude);
}

TEST(StyleXmlReaderTest, Annotation) {
    auto style = ParseStyleXML(
        L"<L><Annotation LockMode=\"autoyaw\" VAlign=\"bottom\" Altitude=\"12.5\" DrawLine=\"true\">"
        L"<LOD><Min><Value>5</Value></Min><Max><Value>500</Value></Max></LOD>"
        L"<Font Name=\"Arial\" Size=\"14\" BackColor=\"80000000\"/>"
        L"<Text><Script>Field(\"NAME\")</Script></Text></Annotation>"
        L"<LOD><Min><Value>1</Value></Min></LOD><Style><Polygon3D/></Style></L>");
    ASSERT_TRUE(style);
    ASSERT_TRUE(style->m_pAnnotation);
    const CFeatureStyleAnnotation &annotation = *style->m_pAnnotation;
    // The attribute words are written in lower case here and still match.
    EXPECT_EQ(annotation.m_eLockMode, LockAutoYaw);
    EXPECT_EQ(annotation.m_eVAlign, VAlignBottom);
    EXPECT_EQ(annotation.m_eHAlign, HAlignLeft);
    // A newly constructed annotation has a scale of 10000, so reading one overwrites that even
    // when the attribute is absent.
    EXPECT_EQ(annotation.m_dScale, 0.0) << "an absent Scale reads as 0";
    EXPECT_EQ(annotation.m_dAltitude, 12.5);
    EXPECT_TRUE(annotation.m_bDrawLine);
    EXPECT_EQ(Constant(annotation.m_pLODMin), L"5");
    EXPECT_EQ(annotation.m_strFontName, L"Arial");
    EXPECT_EQ(annotation.m_nFontSize, 14);
    // The same holds for the colour: a Font element replaces the constructor's 0xFFFFFFFF with 0
    // if it names none.
    EXPECT_EQ(annotation.m_clrColor, 0u) << "a Font without Color";
    EXPECT_EQ(annotation.m_clrBackColor, 0x80000000u);
    ASSERT_TRUE(annotation.m_pText);
    EXPECT_EQ(annotation.m_pText->m_nType, CStyleValue::Script);
    EXPECT_EQ(annotation.m_pText->m_strScript, L"Field(\"NAME\")");
    // The Annotation comes first, so its LOD is the layer's too.
    EXPECT_EQ(Constant(style->m_pLODMin), L"5");
    // The layer's own LOD has a Min of 1 and no Max. A result of 5 and 500 therefore shows that
    // both bounds come from the first LOD in the document, at whatever depth it lies.
    EXPECT_EQ(Constant(style->m_pLODMax), L"500");
}

// A property takes its form from the first thing inside it, which has to be a Value, Script or
// Classification element. Anything else there leaves the property null without failing the
// document.
TEST(StyleXmlReaderTest, ValueForms) {
    auto style = ParseStyleXML(
        L"<L><Style><Model><Scale><!-- none --><Value>3</Value></Scale>"
        L"<Yaw>45</Yaw><Pitch><Script></Script></Pitch>"
        L"<Roll><Classification LookupField=\"KIND\"><Exact Value=\"a\"> 1 </Exact>"
        L"<Range Lower=\"0\" Upper=\"10\" Equality=\"upper\">2</Range>"
        L"<Range Lower=\"10\" Upper=\"20\">3</Range>"
        L"<Range Lower=\"20\" Upper=\"30\" Equality=\"None\">4</Range>"
        L"<Other>9</Other></Classification></Roll></Model></Style></L>");
    ASSERT_TRUE(style);
    auto &model = static_cast<CFeatureStyleModel &>(*style);
    EXPECT_FALSE(model.m_pScale) << "a comment first: no value";
    EXPECT_FALSE(model.m_pYaw) << "a bare number: no value";
    ASSERT_TRUE(model.m_pPitch);
    // An empty Script still makes a script value, unlike an empty Value, which makes none.
    EXPECT_EQ(model.m_pPitch->m_nType, CStyleValue::Script);
    ASSERT_TRUE(model.m_pRoll);
    const CStyleClassification &classification = *model.m_pRoll->m_pClassification;
    EXPECT_EQ(classification.m_strLookupField, L"KIND");
    ASSERT_EQ(classification.m_lstExact.size(), 1u);
    // The blanks around the 1 are trimmed, and the result stays a text rather than becoming a
    // number.
    EXPECT_EQ(classification.m_lstExact.front().result, _variant_t(L"1"));
    ASSERT_EQ(classification.m_lstRanges.size(), 3u);
    // There is one mode for each range, in document order. A range without the attribute adds
    // kNoEquality, which keeps the modes after it lined up with their ranges.
    EXPECT_EQ(classification.m_vecEquality,
              (std::vector<int32_t>{CStyleClassification::EqualityUpper,
                                    CStyleClassification::kNoEquality,
                                    CStyleClassification::EqualityNone}));
    EXPECT_EQ(classification.m_vtOther, _variant_t(L"9"));
    // 15 lies between 10 and 20, but that range has no mode and never matches, so Other answers
    // with 9. Further down, 25 lies strictly inside 20 to 30, where None is enough for a match.
    StyleAttributeMap feature{{L"KIND", _variant_t(int32_t(15))}};
    EXPECT_EQ(model.m_pRoll->GetValue(feature), _variant_t(L"9")) << "a range without mode";
    feature[L"KIND"] = _variant_t(int32_t(25));
    EXPECT_EQ(model.m_pRoll->GetValue(feature), _variant_t(L"4"));
}

// Each shape takes only the blocks that belong to it and ignores the rest, and a block such as
// Texture brings several fields at once. The order in the document does not matter to EndAngle,
// which is found after the texture.
TEST(StyleXmlReaderTest, ShapesReadTheirBlocks) {
    auto style = ParseStyleXML(
        L"<L><Style><Arc LineStyle=\"Dots\"><Yaw><Value>10</Value></Yaw>"
        L"<Pitch><Value>20</Value></Pitch><Radius2><Value>3</Value></Radius2>"
        L"<Texture TilingMethod=\"MetersPerTile\"><File><Value>t.png</Value></File>"
        L"<ScaleX><Value>2</Value></ScaleX></Texture><EndAngle><Value>90</Value></EndAngle>"
        L"</Arc></Style></L>");
    ASSERT_TRUE(style);
    auto &arc = static_cast<CFeatureStyleArc &>(*style);
    EXPECT_EQ(arc.m_eFeatureType, CFeatureStyle::Arc);
    EXPECT_EQ(Constant(arc.m_pYaw), L"10");
    EXPECT_FALSE(arc.m_pPitch) << "arcs take a yaw only";
    EXPECT_EQ(arc.m_nLineStyle, 0xAAAA);
    EXPECT_EQ(arc.m_bMetersPerTile, 1);
    EXPECT_EQ(Constant(arc.m_pTextureFile), L"t.png");
    EXPECT_EQ(Constant(arc.m_pTextureScaleX), L"2");
    EXPECT_EQ(Constant(arc.m_pRadius2), L"3");
    EXPECT_EQ(Constant(arc.m_pEndAngle), L"90");

    auto arrow = ParseStyleXML(L"<L><Style><Arrow3D ArrowStyle=\"ArrowStyle2\"/></Style></L>");
    ASSERT_TRUE(arrow);
    // The 3D arrow stays at 0 although the document asks for ArrowStyle2, while the 2D arrow below
    // takes its number from the word.
    EXPECT_EQ(static_cast<CFeatureStyleArrow3D &>(*arrow).m_nArrowStyle, 0);
    auto arrow2 = ParseStyleXML(L"<L><Style><Arrow2D ArrowStyle=\"ArrowStyle4\"/></Style></L>");
    EXPECT_EQ(static_cast<CFeatureStyleArrow2D &>(*arrow2).m_nArrowStyle, 4);
    auto sphere = ParseStyleXML(L"<L><Style><Sphere SphereStyle=\"LowerHalf\"/></Style></L>");
    EXPECT_EQ(static_cast<CFeatureStyleSphere &>(*sphere).m_eSphereStyle, SphereLowerHalf);
}

// The words stand in the order of the FeatureType numbers, from ImageLabel as 1 to Sphere as 16,
// so a new kind has to be added at the place its number gives. An element with neither children
// nor attributes is enough to make a style.
TEST(StyleXmlReaderTest, EveryKindWord) {
    const wchar_t *words[] = {L"ImageLabel", L"Model",     L"Polyline", L"Polygon2D",
                              L"Polygon3D",  L"RegularPolygon", L"Ellipse", L"Arc",
                              L"Cylinder",   L"Cone",      L"Rectangle", L"Box",
                              L"Pyramid",    L"Arrow2D",   L"Arrow3D",   L"Sphere"};
    int32_t type = 1;
    for (const wchar_t *word : words) {
        auto style = ParseStyleXML(std::wstring(L"<L><Style><") + word + L"/></Style></L>");
        ASSERT_TRUE(style) << platform::WideToUtf8(word);
        // The number moves on with each word, so one word out of place makes the following checks
        // fail too.
        EXPECT_EQ(style->m_eFeatureType, type++);
    }
}

// In a URL classification the keys are turned into resolved paths while the document is parsed,
// whereas the results and Other stay as written. A feature's own value therefore has to be in
// resolved form to meet a key.
TEST(StyleXmlReaderTest, UrlClassificationResolvesItsKeysNotItsResults) {
    TempFolder folder;
    ResPacker &packer = ResPacker::instance();
    // The packer is one instance shared with other tests, so its configured name is kept here to
    // be put back.
    const std::wstring savedConfig = packer.GetConfigFileName();
    // A missing local file is looked for in the project's data folder.
    packer.SetConfigFileName(folder.WidePath() + L"/project.tqx");
    auto style = ParseStyleXML(
        L"<L><Style><ImageLabel><URL><Classification LookupField=\"K\">"
        L"<Exact Value=\"C:\\icons\\a.png\">C:\\icons\\b.png</Exact>"
        L"<Other>C:\\icons\\c.png</Other></Classification></URL></ImageLabel></Style></L>");
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // would leave the changed name behind. The keys are already resolved by then.
    packer.SetConfigFileName(savedConfig);
    ASSERT_TRUE(style);
    auto &label = static_cast<CFeatureStyleImageLabel &>(*style);
    ASSERT_TRUE(label.m_pURL);
    const CStyleClassification &classification = *label.m_pURL->m_pClassification;
    const std::wstring key = classification.m_lstExact.front().key.Text();
    // Only parts of the path are compared, because the full one depends on the temporary folder.
    EXPECT_NE(key, L"C:\\icons\\a.png");
    EXPECT_NE(key.find(L"a.png"), std::wstring::npos);
    EXPECT_NE(key.find(L"data"), std::wstring::npos);
    EXPECT_EQ(classification.m_lstExact.front().result, _variant_t(L"C:\\icons\\b.png"));
    EXPECT_EQ(classification.m_vtOther, _variant_t(L"C:\\icons\\c.png"));
}

TEST(StyleXmlReaderTest, StyleXmlDocumentReadsLocalFilesOnly) {
    TempFolder folder;
    const auto path = folder / "style.xml";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the document opens it.
    std::ofstream(path) << "<L a=\"1\"><Style><Box/></Style></L>";
    // The second argument tells whether the first is a file path (true) or the XML text itself
    // (false).
    StyleXmlDocument document(platform::Utf8ToWide(path.string()), true);
    ASSERT_TRUE(document.IsLoaded());
    EXPECT_EQ(document.GetAttributeString(document.DocumentElement(), L"a"), L"1");
    EXPECT_TRUE(document.GetAttribute(document.DocumentElement(), L"b").IsEmpty());
    EXPECT_TRUE(document.SetAttribute(document.DocumentElement(), L"a", L"2"));
    // SetAttribute changes attributes that exist and does not add new ones.
    EXPECT_FALSE(document.SetAttribute(document.DocumentElement(), L"b", L"2"));
    // A web address and a folder both fail to load without an exception; IsLoaded is where the
    // caller learns of it.
    EXPECT_FALSE(StyleXmlDocument(L"http://127.0.0.1:1/style.xml", true).IsLoaded());
    EXPECT_FALSE(StyleXmlDocument(folder.WidePath(), true).IsLoaded());
}

} // namespace

namespace {

TEST(StyleXmlReaderTest, EveryValueOfTheFuzzSeedEvaluates) {
    // The project root is taken to be three levels above the test data folder, so moving that
    // folder breaks the path to the seed.
    const std::filesystem::path root =
        std::filesystem::path(ORBELUNE_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    std::ifstream file(root / "fuzz/corpus/StyleXmlFuzzer/scripts-and-classifications.xml");
    ASSERT_TRUE(file);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto style = ParseStyleXML(platform::Utf8ToWide(text));
    ASSERT_TRUE(style);
    std::vector<std::wstring> results;
    // The visitor is also called for properties that are null. Skipping them means the results
    // list only the values present, in the order of the visit.
    ForEachStyleValue(*style, [&](StyleValuePtr &value) {
        if (!value)
            return;
        // The map is built anew for each value, because evaluating a classification can enter a
        // missing field into it.
        StyleAttributeMap feature{{L"HEIGHT", _variant_t(int32_t(15))},
                                  {L"NAME", _variant_t(L"Côte d'Ivoire")},
                                  {L"RATIO", _variant_t(2.5)}};
        results.push_back(value->GetValue(feature).ToText());
    });
    // Altitude, visibility (a truth value is no text), annotation text, yaw,
    // fill colour (the exact key is a text, the field an integer), texture,
    // width, height.
    EXPECT_EQ(results, (std::vector<std::wstring>{L"30", L"", L"Côte d'Ivoire 15", L"45",
                                                  L"ff00ff00", L"wall.png", L"10", L"12"}));
}

} // namespace
