// Stand-in for the rtl's TRegistry on the real Windows registry.
#pragma once

#include "System.hpp"

namespace System {

class RTL_API TRegistry : public TObject {
public:
    explicit TRegistry(REGSAM access);
    ~TRegistry() override;
    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY root);
    REGSAM Access() const { return FAccess; }
    // Relative to the root key; false when the key cannot be opened (or
    // created, with canCreate).
    bool OpenKey(const WideString& key, bool canCreate);
    bool ValueExists(const WideString& name);
    // Text values (REG_SZ, REG_EXPAND_SZ) as stored, not expanded; every other
    // type raises ERegistryException.
    WideString ReadString(const WideString& name);
    void CloseKey();
private:
    REGSAM FAccess;
    HKEY FRootKey = HKEY_CURRENT_USER;
    HKEY FCurrentKey = nullptr;
    WideString FCurrentPath;
};

} // namespace System
