#pragma once
#include <memory>
#include <string>

#include "libs/internet/security.h"
#include "libs/internet/transport.h"

// The connection a mail client needs for a server reached with security:
// plain TCP for none, TLS from the first byte for tls, and a TCP connection
// that STLS / STARTTLS can turn into TLS for starttls. pin is the
// fingerprint of a certificate the user trusts for that server alone.
std::unique_ptr<Transport> MakeMailTransport(Security security, const std::string& pin);
