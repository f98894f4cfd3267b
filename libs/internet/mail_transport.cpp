/*
 * Chooses the transport class from the security setting; pin reaches only the two TLS modes, and
 * kNone leaves the switch for plain TCP.
 */
#include "libs/internet/mail_transport.h"

#include "libs/internet/tls_transport.h"

std::unique_ptr<Transport> MakeMailTransport(Security security, const std::string& pin) {
    switch (security) {
    case Security::kTls:
        return std::make_unique<TlsTransport>(TlsTransport::Mode::kImplicit, pin);
    case Security::kStartTls:
        return std::make_unique<TlsTransport>(TlsTransport::Mode::kStartTls, pin);
    case Security::kNone:
        break;
    }
    return std::make_unique<TcpTransport>();
}
