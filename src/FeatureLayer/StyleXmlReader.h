#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FeatureLayer/StyleXmlDocument.h"

class CFeatureStyle;
class CStyleValue;

// The style tree of a layer's style document; null for a text that is no
// XML, without a //Style holding a known kind word, or with an attribute text
// that does not convert to the number or truth value it must be.
std::unique_ptr<CFeatureStyle> ParseStyleXML(const std::wstring &xml);

// The value element `name` below `node` (".//name"): a constant, a script or
// a classification; null when it is missing, empty or of an unknown form.
// Every value gets the script evaluator. Throws VariantConversionError for a
// range bound that is no number.
std::unique_ptr<CStyleValue> ReadStyleValue(const StyleXmlDocument &document,
                                            StyleXmlDocument::Node node, const wchar_t *name);

// The placement attributes "LockMode", "VAlign", "HAlign" of `node` (words
// without regard to case): an absent or unknown lock mode keeps its target,
// an absent or unknown alignment gives Top and Left.
void ReadLabelPlacement(const StyleXmlDocument &document, StyleXmlDocument::Node node,
                        int32_t &lockMode, int32_t &vAlign, int32_t &hAlign);

// The 16-bit stipple pattern of a line style word (exact spelling); a solid
// line for an unknown word.
int32_t LineStyleFromName(const std::wstring &name);
