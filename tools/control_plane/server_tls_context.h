#pragma once

#include <openssl/ssl.h>

namespace orbiq::control_plane {

// Prepares a server context: TLS 1.2 or newer, the certificate and its key,
// and ALPN answering "http/1.1" when a client offers it (and nothing when it
// offers only other protocols, so that it falls back to HTTP/1.1 anyway).
// False when OpenSSL refuses any of it.
bool configureServerContext(SSL_CTX& context, X509& certificate, EVP_PKEY& key);

}  // namespace orbiq::control_plane
