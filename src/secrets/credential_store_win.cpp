#include "credential_store.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// wincred.h needs the types of windows.h first.
#include <windows.h>

#include <wincred.h>

#include <memory>

namespace tavro {

namespace {

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
    return text;
}

struct CredentialFree
{
    void operator()(CREDENTIALW *credential) const { CredFree(credential); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

} // namespace

CredentialStore::CredentialStore(std::string service, std::string entry)
    : target_(wide(service + "/" + entry))
    , user_(wide(entry))
{}

std::optional<std::string> CredentialStore::read_key()
{
    CREDENTIALW *raw = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        available_ = GetLastError() == ERROR_NOT_FOUND;
        return std::nullopt;
    }
    available_ = true;
    const Credential credential(raw);
    const auto *bytes = reinterpret_cast<const char *>(credential->CredentialBlob);
    return std::string(bytes, bytes + credential->CredentialBlobSize);
}

bool CredentialStore::write_key(const std::string &key)
{
    // The store holds at most CRED_MAX_CREDENTIAL_BLOB_SIZE bytes: a longer key is kept
    // for the session only, as when there is no store at all.
    if (key.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        return false;
    }
    std::string blob = key;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user_.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // This user on this computer: the key never roams with a domain profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0) != FALSE;
    SecureZeroMemory(blob.data(), blob.size());
    available_ = written;
    return written;
}

bool CredentialStore::remove_key()
{
    available_ =
        CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND;
    return available_;
}

} // namespace tavro
