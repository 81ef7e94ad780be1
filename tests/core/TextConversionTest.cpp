#include "core/TextConversion.h"

#include <gtest/gtest.h>

#include "core/ConnectionStringMask.h"
#include "core/UrlCodec.h"
#include "platform/text/CodePage.h"

namespace {

TEST(UrlCodec, EncodesAnsiTextAsPercentEncodedUtf8) {
    ASSERT_EQ(platform::GetACP(), 936u);
    struct Case {
        const char *input;
        const char *encoded;
    } cases[] = {
        {"\xD6\xD0", "%E4%B8%AD"}, // U+4E2D
        {"a b", "a+b"},
        {"x=1&y", "x%3D1%26y"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"\t\n\r", "+++"},
        {"Az09", "Az09"},
        {"\xA1\xE3", "%C2%B0"}, // U+00B0 takes two UTF-8 bytes
        {"\xD6", "%EF%BF%BD"},  // cut double-byte character
        {"", ""},
    };
    UrlCodec codec;
    for (const Case &c : cases)
        EXPECT_EQ(codec.UrlEncodeUtf8(c.input), c.encoded) << c.input;
    EXPECT_EQ(codec.UrlEncodeUtf8(nullptr), "");
}

TEST(UrlCodec, AnsiToUtf8ClearsTheOutputAndStopsAtTheCount) {
    UrlCodec codec;
    std::string out = "stale";
    codec.AnsiToUtf8(out, "\xD6\xD0zz", 3);
    EXPECT_EQ(out, "\xE4\xB8\xAD"
                   "z");
    codec.AnsiToUtf8(out, "", 0);
    EXPECT_EQ(out, "");
}

TEST(AnsiToWide, ConvertsOrReturnsNull) {
    wchar_t buffer[8] = L"xxxxxxx";
    EXPECT_EQ(AnsiToWide(buffer,
                         "\xD6\xD0"
                         "a",
                         8, platform::CP_ACP),
              buffer);
    EXPECT_STREQ(buffer, L"\u4E2Da");
    EXPECT_EQ(AnsiToWide(nullptr, "a", 8, platform::CP_ACP), nullptr);
    wcscpy(buffer, L"keep");
    EXPECT_EQ(AnsiToWide(buffer, nullptr, 8, platform::CP_ACP), nullptr);
    EXPECT_STREQ(buffer, L"keep"); // nothing written for a null input
    EXPECT_EQ(AnsiToWide(buffer, "\xD6", 8, platform::CP_ACP), nullptr);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(AnsiToWide(buffer, "123456789", 8, platform::CP_ACP), nullptr);
    EXPECT_STREQ(buffer, L"");
}

TEST(TextConversion, CStringFromAnsiUsesTheOemCodePage) {
    std::wstring out = L"stale";
    EXPECT_EQ(&CStringFromAnsi(out, "WGS_1984 \xD6\xD0"), &out);
    EXPECT_EQ(out, L"WGS_1984 \u4E2D");
    CStringFromAnsi(out, nullptr);
    EXPECT_EQ(out, L"");
}

TEST(TextConversion, StringToGuidZeroesWhatDoesNotParse) {
    platform::GUID guid = platform::CreateGuid();
    StringToGuid(guid, "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data4[7], 0xFF);
    StringToGuid(guid, "not a guid");
    EXPECT_TRUE(platform::IsNullGuid(guid));
}

TEST(ConnectionStringMask, HidesPasswordValues) {
    struct Case {
        const char *connection;
        const char *masked;
    } cases[] = {
        {"PG:dbname=gis host=db port=5432 user=me password=s3cret",
         "PG:dbname=gis host=db port=5432 user=me password=****"},
        {"PG:dbname=gis password='a b' user=me", "PG:dbname=gis password=**** user=me"},
        {"MSSQL:server=s; database=d;uid=u;pwd=p w;", "MSSQL:server=s; database=d;uid=u;pwd=****;"},
        {"MSSQL:server=s;PWD = x;trusted_connection=no",
         "MSSQL:server=s;PWD = ****;trusted_connection=no"},
        {"MSSQL:server=s;pwd={a;b};uid=u", "MSSQL:server=s;pwd=****;uid=u"},
        {"OCI:scott/tiger@host:1521/orcl", "OCI:scott/****@host:1521/orcl"},
        {"SHP:/data/password=file.shp", "SHP:/data/password=****"},
        {"mypassword=x", "mypassword=x"},
        {"SHP:/data/roads.shp", "SHP:/data/roads.shp"},
        // libpq's escaped quote does not end a quoted value.
        {"PG:dbname=d password='a b\\'c' user=u", "PG:dbname=d password=**** user=u"},
        // SDE: the fifth field, with or without a layer and version after it.
        {"SDE:s,i,d,u,p,,v", "SDE:s,i,d,u,****,,v"},
        {"sde:s,i,d,u,p,L,v", "sde:s,i,d,u,****,L,v"},
        {"SDE:s,i,d,u,p", "SDE:s,i,d,u,****"},
        {"SDE:s,i", "SDE:s,i"},
        // libpq separates pairs by blanks only: a ';' belongs to the value.
        {"PG:dbname=d password=abc;TAILSECRET user=u", "PG:dbname=d password=**** user=u"},
        {"PG:dbname=d password=abc;TAILSECRET", "PG:dbname=d password=****"},
        {"PG:dbname=d password=a\\ b;c user=u", "PG:dbname=d password=**** user=u"},
        {"PG:dbname=d password='x;y' user=u", "PG:dbname=d password=**** user=u"},
        // URIs: the password of the userinfo (which may hold an '@' itself)
        // and a password in the query.
        {"PG:postgresql://user:secret@host/db", "PG:postgresql://user:****@host/db"},
        {"postgresql://u:p@ss@h:5432/d?sslmode=require&password=x;y&a=b",
         "postgresql://u:****@h:5432/d?sslmode=require&password=****&a=b"},
        {"postgresql://u@h/d", "postgresql://u@h/d"},
        {"http://u:pw@127.0.0.1:8080/wms?layers=a", "http://u:****@127.0.0.1:8080/wms?layers=a"},
        {"http://127.0.0.1/a@b", "http://127.0.0.1/a@b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskConnectionPassword(std::string_view(c.connection)), c.masked) << c.connection;
    EXPECT_EQ(MaskConnectionPassword(std::wstring_view(L"user=a;Password=\u4E2D;x=1")),
              L"user=a;Password=****;x=1");
}

} // namespace
