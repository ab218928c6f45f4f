#pragma once
// Square picture of the whole circular image: the flat quad fitted to a square in the window.
// The mirror turns the picture upside down (up vector sign).
#include "playcore/ModelBase.h"

namespace quillar {

class RawNormal : public CFlatModel {
public:
    int Number() const override { return kModelRawNormal; }
    void CreateVertices() override;
    void CreateIndices() override;
    int Drag(float dx, float dy, float zoom) override;
};

}  // namespace quillar
