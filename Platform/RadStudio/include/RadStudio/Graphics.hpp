// Stand-in for the vcl's graphics classes the package hands to the IDE.
#pragma once

#include "System.hpp"
#include <vector>

namespace System {

class RTL_API TGraphic : public TObject {
public:
    TGraphic();
    ~TGraphic() override;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

// Holds an icon handle. A handle given by SetHandle (e.g. from LoadIconW,
// shared by the system) is never destroyed; Assign makes an own copy.
class RTL_API TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    HICON Handle() const { return FHandle; }
    void SetHandle(HICON icon);
    void Assign(const TIcon* source);
    bool Empty() const { return FHandle == nullptr; }
    int Width() const override;
    int Height() const override;
private:
    void ReleaseHandle();
    HICON FHandle = nullptr;
    bool FOwnsHandle = false;
};

using TGraphicArray = std::vector<TGraphic*>;

} // namespace System
