/*
 * Ends the flare pass with ShowScores and projects points to the screen. VertexToCameraSpace must
 * run before CalcPerspective, which reads the camera-space point from R.
 */
#include "Direct3d/Lens.h"

#include "3dcode/3Dext.h"
#include "3dcode/Camera.h"
#include "Direct3d/RenderTable.h"
#include "Tessary/shell/Graphics.h"

// No flares are drawn yet; the name tags end the pass.
void DrawLensFlares() { ShowScores(); }

void VertexToCameraSpace(VertexStruct* v) {
    const OrgProjectStruct* camera = Pro[0];
    v->RX -= camera->Position.RX;
    v->RY -= camera->Position.RY;
    v->RZ -= camera->Position.RZ;
    CameraRotateRP(v);
    v->RX = v->PX;
    v->RY = v->PY;
    v->RZ = v->PZ;
}

// Dividing by depth halves the offset from the window's middle when RZ doubles; XtoY scales only
// the vertical offset.
void CalcPerspective(const VertexStruct* v, int* x, int* y) {
    float s = Resolution * ProjectionPlane / v->RZ;
    int cx = WinMinX + ((WinMaxX - WinMinX) >> 1);
    int cy = WinMinY + ((WinMaxY - WinMinY) >> 1);
    *x = static_cast<int>(s * v->RX) + cx;
    *y = (XtoY == 1.0f ? static_cast<int>(s * v->RY) : static_cast<int>(s * XtoY * v->RY)) + cy;
}
