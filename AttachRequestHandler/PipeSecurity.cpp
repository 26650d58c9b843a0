/*
 * Builds the pipe's security: an access list that grants read and write to three accounts in a
 * fixed order, the host token's user, LocalSystem and Administrators. It also checks afterwards
 * that a pipe instance actually carries that security. The constructor copies the token's user and
 * owner SIDs to the heap and keeps them for Guards. Any failed step leaves m_built false, so
 * attributes() returns null and Guards returns false. The destructor frees all three heap blocks,
 * whichever of them were allocated.
 */
#include "AttachRequestHandler.h"

#include <aclapi.h>

#include <cstdlib>
#include <cstring>

namespace {

// A SID of the host process's token (TokenUser: its account; TokenOwner: the
// default owner of what it creates), in heap memory the caller frees.
void* CopyTokenSid(HANDLE token, TOKEN_INFORMATION_CLASS which)
{
    void* copy = nullptr;
    DWORD size = 0;
    // Called with no buffer only to learn the size needed. The size stays 0 when the token cannot
    // be queried.
    GetTokenInformation(token, which, nullptr, 0, &size);
    if (size == 0)
        return nullptr;
    void* buffer = std::malloc(size);
    // The SID points into buffer, so it is copied out before buffer is freed.
    if (buffer && GetTokenInformation(token, which, buffer, size, &size)) {
        PSID sid = which == TokenUser ? static_cast<TOKEN_USER*>(buffer)->User.Sid
                                      : static_cast<TOKEN_OWNER*>(buffer)->Owner;
        DWORD length = GetLengthSid(sid);
        copy = std::malloc(length);
        if (copy && !CopySid(length, copy, sid)) {
            std::free(copy);
            copy = nullptr;
        }
    }
    std::free(buffer);
    return copy;
}

// Pipes map generic rights to file rights; the system may keep an access
// list in either form.
ACCESS_MASK FileRights(ACCESS_MASK mask)
{
    // GENERIC_READ|GENERIC_WRITE becomes FILE_GENERIC_READ|FILE_GENERIC_WRITE, and a mask already
    // in file rights is unchanged, so a list stored in either form compares equal.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask;
}

// The same entries in the same order: type, flags, rights and account.
bool SameAccessList(PACL found, PACL built)
{
    // A null found list means the pipe has no access list at all, so it fails. Entries are
    // compared by position, so the order built in the constructor is the order required.
    if (!found || found->AceCount != built->AceCount)
        return false;
    for (DWORD i = 0; i < built->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* want = nullptr;
        ACCESS_ALLOWED_ACE* have = nullptr;
        if (!GetAce(built, i, reinterpret_cast<void**>(&want)) || !GetAce(found, i, reinterpret_cast<void**>(&have)))
            return false;
        if (have->Header.AceType != want->Header.AceType || have->Header.AceFlags != want->Header.AceFlags ||
            have->Header.AceSize != want->Header.AceSize || FileRights(have->Mask) != FileRights(want->Mask) ||
            !EqualSid(&have->SidStart, &want->SidStart))
            return false;
    }
    return true;
}

} // namespace

PipeSecurity::PipeSecurity()
{
    // Clients need to read and write; the host's own account also needs the
    // write right to add further instances of the pipe.
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    BYTE systemSid[SECURITY_MAX_SID_SIZE];
    BYTE adminsSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    DWORD adminsSize = sizeof adminsSid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    m_userSid = CopyTokenSid(token, TokenUser);
    m_ownerSid = CopyTokenSid(token, TokenOwner);
    CloseHandle(token);
    if (!m_userSid || !m_ownerSid || !CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &adminsSize))
        return;
    // ACCESS_ALLOWED_ACE ends with the SID's first DWORD, so each entry costs its header and mask
    // plus its full SID length. systemSize and adminsSize hold the lengths CreateWellKnownSid
    // wrote.
    const DWORD aceBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    const DWORD aclSize = sizeof(ACL) + 3 * aceBase + GetLengthSid(m_userSid) + systemSize + adminsSize;
    m_acl = std::malloc(aclSize);
    if (!m_acl)
        return;
    PACL acl = static_cast<PACL>(m_acl);
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, access, m_userSid) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, access, systemSid) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, access, adminsSid))
        return;
    // The descriptor points at m_acl and the attributes point at the descriptor, so they are
    // usable only while this object lives.
    if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE))
        return;
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    m_built = true;
}

PipeSecurity::~PipeSecurity()
{
    std::free(m_acl);
    std::free(m_userSid);
    std::free(m_ownerSid);
}

bool PipeSecurity::Guards(HANDLE instance) const
{
    if (!m_built)
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor and must be compared before the LocalFree below.
    if (GetSecurityInfo(instance, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // The owner may be the token user or the token's default owner, which can be a different
    // account, so either one is accepted.
    const bool ownedByHost = owner && IsValidSid(owner) && (EqualSid(owner, m_userSid) || EqualSid(owner, m_ownerSid));
    const bool guarded = ownedByHost && SameAccessList(dacl, static_cast<PACL>(m_acl));
    LocalFree(descriptor);
    return guarded;
}
