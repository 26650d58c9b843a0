// Stand-in for the vcl's image list (the IDE's shared menu image list).
#pragma once

#include "Classes.hpp"
#include "Graphics.hpp"

namespace System {

class RTL_API TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;
    // Copies the icon; answers its index.
    int AddIcon(const TIcon* icon);
    int Count() const { return static_cast<int>(FIcons.size()); }
    HICON Icon(int index) const;
private:
    std::vector<HICON> FIcons;
};

} // namespace System
