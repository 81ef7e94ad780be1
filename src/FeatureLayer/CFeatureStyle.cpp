/*
 * Walks a style object and hands its value slots, one by one, to a caller's function, so code that
 * must treat all values alike need not know the style classes. The common slots come first, then
 * those of the label if there is one, then a chain of runtime type tests adds what each class in
 * the object's ancestry declares. Nothing is kept between calls.
 */
#include "FeatureLayer/CFeatureStyle.h"

// The visitor gets the slot itself by reference, so it can replace the value as well as read it,
// and it must test for null. The list is kept by hand: a value member added to a style class is
// skipped until it is named here too.
void ForEachStyleValue(CFeatureStyle &style, const std::function<void(StyleValuePtr &)> &visit) {
    for (StyleValuePtr *value :
         {&style.m_pAltitude, &style.m_pVisibility, &style.m_pLODMin, &style.m_pLODMax})
        visit(*value);
    // The label is optional, and without one its three slots are not visited at all, not even as
    // nulls.
    if (style.m_pAnnotation)
        for (StyleValuePtr *value : {&style.m_pAnnotation->m_pText,
                                     &style.m_pAnnotation->m_pLODMin,
                                     &style.m_pAnnotation->m_pLODMax})
            visit(*value);
    if (auto *line = dynamic_cast<CFeatureStylePolyline *>(&style))
        for (StyleValuePtr *value : {&line->m_pBackColor, &line->m_pLineColor, &line->m_pLineWidth})
            visit(*value);
    if (auto *polygon = dynamic_cast<CFeatureStylePolygon2D *>(&style))
        for (StyleValuePtr *value : {&polygon->m_pLineColor, &polygon->m_pFillColor})
            visit(*value);
    // Not derived from the 2D polygon class, so its line and fill colours have to be listed again
    // here.
    if (auto *polygon = dynamic_cast<CFeatureStylePolygon3D *>(&style))
        for (StyleValuePtr *value :
             {&polygon->m_pLineColor, &polygon->m_pFillColor, &polygon->m_pRoofAltitude})
            visit(*value);
    if (auto *label = dynamic_cast<CFeatureStyleImageLabel *>(&style))
        for (StyleValuePtr *value : {&label->m_pURL, &label->m_pScale})
            visit(*value);
    // From here the tests are deliberately not exclusive, as shapes inherit from one another and
    // base slots come before derived ones. An arc passes five of them: 3 + 7 + 2 + 1 + 2 = 15
    // slots, after the 4 common ones.
    if (auto *location = dynamic_cast<CFeatureStyleLocation *>(&style))
        for (StyleValuePtr *value : {&location->m_pYaw, &location->m_pPitch, &location->m_pRoll})
            visit(*value);
    if (auto *model = dynamic_cast<CFeatureStyleModel *>(&style))
        for (StyleValuePtr *value : {&model->m_pScale, &model->m_pURL})
            visit(*value);
    if (auto *shape = dynamic_cast<CFeatureStyleRenPrim *>(&style))
        for (StyleValuePtr *value :
             {&shape->m_pLineColor, &shape->m_pFillColor, &shape->m_pBackColor,
              &shape->m_pTextureFile, &shape->m_pTextureScaleX, &shape->m_pTextureScaleY,
              &shape->m_pTextureRotateAngle})
            visit(*value);
    if (auto *polygon = dynamic_cast<CFeatureStyleRegularPolygon *>(&style))
        for (StyleValuePtr *value : {&polygon->m_pRadius, &polygon->m_pNumberOfSegments})
            visit(*value);
    if (auto *ellipse = dynamic_cast<CFeatureStyleEllipse *>(&style))
        visit(ellipse->m_pRadius2);
    if (auto *arc = dynamic_cast<CFeatureStyleArc *>(&style))
        for (StyleValuePtr *value : {&arc->m_pStartAngle, &arc->m_pEndAngle})
            visit(*value);
    if (auto *cylinder = dynamic_cast<CFeatureStyleCylinder *>(&style))
        visit(cylinder->m_pHeight);
    if (auto *cone = dynamic_cast<CFeatureStyleCone *>(&style))
        visit(cone->m_pHeight);
    if (auto *rectangle = dynamic_cast<CFeatureStyleRectangle *>(&style))
        for (StyleValuePtr *value : {&rectangle->m_pWidth, &rectangle->m_pDepth})
            visit(*value);
    if (auto *box = dynamic_cast<CFeatureStyleBox *>(&style))
        visit(box->m_pHeight);
    if (auto *pyramid = dynamic_cast<CFeatureStylePyramid *>(&style))
        visit(pyramid->m_pHeight);
    // Also matches the 3D arrow, which inherits the length and adds only its height below.
    if (auto *arrow = dynamic_cast<CFeatureStyleArrow2D *>(&style))
        visit(arrow->m_pLength);
    if (auto *arrow = dynamic_cast<CFeatureStyleArrow3D *>(&style))
        visit(arrow->m_pHeight);
    if (auto *sphere = dynamic_cast<CFeatureStyleSphere *>(&style))
        for (StyleValuePtr *value : {&sphere->m_pRadius, &sphere->m_pSegmentDensity})
            visit(*value);
}
