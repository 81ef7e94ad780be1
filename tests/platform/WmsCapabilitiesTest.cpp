#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/brisal/CWMSServiceDescription.h"

namespace {

std::unique_ptr<CWMSServiceDescription> Read(const std::string &xml) {
    return std::unique_ptr<CWMSServiceDescription>(
        CWMSServiceDescription::FromCapabilities(L"http://127.0.0.1/wms", xml));
}

} // namespace

// Named layers come each before the layers it holds, and one naming no SRS
// takes the nearest ancestor's, with the bounding box given in it.
TEST(WmsCapabilitiesTest, NestedLayersInheritTheirAncestorsSrs) {
    const auto service = Read(R"(<WMT_MS_Capabilities><Capability>
        <Layer><SRS>EPSG:4326 EPSG:3857</SRS>
          <Layer><Name>a</Name>
            <BoundingBox SRS="EPSG:4326" minx="1" miny="2" maxx="3" maxy="4" resx="-0.5"/>
            <Layer><Name>a1</Name><SRS>EPSG:3857</SRS>
              <BoundingBox SRS="EPSG:4326" minx="9" miny="9" maxx="9" maxy="9" resx="9"/>
              <BoundingBox SRS="EPSG:3857" minx="5" miny="6" maxx="7" maxy="8" resx="2"/>
            </Layer>
          </Layer>
          <Layer><Name>b</Name></Layer>
        </Layer>
        <Layer><Name>c</Name></Layer>
      </Capability></WMT_MS_Capabilities>)");
    ASSERT_TRUE(service);
    const auto &layers = service->GetLayers();
    ASSERT_EQ(4u, layers.size());
    const wchar_t *names[] = {L"a", L"a1", L"b", L"c"};
    const wchar_t *srs[] = {L"EPSG:4326", L"EPSG:3857", L"EPSG:4326", L""};
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(names[i], layers[i].m_name) << i;
        EXPECT_EQ(srs[i], layers[i].m_srs) << i;
    }
    EXPECT_EQ(1.0, layers[0].m_west);
    EXPECT_EQ(4.0, layers[0].m_north);
    EXPECT_EQ(0.5, layers[0].m_resolution);
    EXPECT_EQ(5.0, layers[1].m_west);
    EXPECT_EQ(2.0, layers[1].m_resolution);
}

// A reply nesting two hundred thousand layers is read without running the
// call stack out (the walk once recursed per level).
TEST(WmsCapabilitiesTest, DeeplyNestedLayersAreRead) {
    constexpr int kDepth = 200000;
    std::string xml = "<C><Capability><Layer><SRS>EPSG:4326</SRS>";
    for (int i = 0; i < kDepth; ++i)
        xml += "<Layer>";
    xml += "<Layer><Name>deep</Name></Layer>";
    for (int i = 0; i < kDepth; ++i)
        xml += "</Layer>";
    xml += "</Layer></Capability></C>";
    const auto service = Read(xml);
    ASSERT_TRUE(service);
    ASSERT_EQ(1u, service->GetLayers().size());
    EXPECT_EQ(L"deep", service->GetLayers()[0].m_name);
    EXPECT_EQ(L"EPSG:4326", service->GetLayers()[0].m_srs);
}
