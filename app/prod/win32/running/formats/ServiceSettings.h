#pragma once
// Where the service client finds its services and how it names itself to them. Each value lives under
// HKEY_CURRENT_USER "Software\Quillon Applications\Vantor\Service" and is read afresh on every call, so
// tests and users point the program elsewhere by writing the value. A base is scheme://host[:port]
// without a final slash; the scheme is part of it (https unless a user asks for less).
#include <string>

std::u16string GetServiceKeyPath();

std::u16string GetWebBase();  // the service's web host: API, PC-application functions and pages
void SetWebBase(const std::u16string& base);
std::u16string GetGraphBase();  // the Graph API host
void SetGraphBase(const std::u16string& base);
std::u16string GetShareBase();  // the host of the other service of the same maker
void SetShareBase(const std::u16string& base);
std::u16string GetClientName();  // 10 ASCII characters by which the service knows this client
void SetClientName(const std::u16string& name);
std::u16string GetSalt();  // 14 printable ASCII characters mixed into every token
void SetSalt(const std::u16string& salt);
std::u16string GetWebDomain();  // the service's web domain, named in the creator of the GPX files written
void SetWebDomain(const std::u16string& domain);
