#include "AttachRequestHandler.h"

#include <cstdlib>
#include <cstring>

namespace {

// The SID of the account the host process runs under, in heap memory the
// caller frees.
void* CopyProcessUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    void* copy = nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
        void* buffer = std::malloc(size);
        if (buffer && GetTokenInformation(token, TokenUser, buffer, size, &size)) {
            PSID sid = static_cast<TOKEN_USER*>(buffer)->User.Sid;
            DWORD length = GetLengthSid(sid);
            copy = std::malloc(length);
            if (copy && !CopySid(length, copy, sid)) {
                std::free(copy);
                copy = nullptr;
            }
        }
        std::free(buffer);
    }
    CloseHandle(token);
    return copy;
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
    m_userSid = CopyProcessUserSid();
    if (!m_userSid || !CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &adminsSize))
        return;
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
}
