/*
 * Sets up an OpenSSL server context whose ALPN callback picks HTTP/1.1 from the protocols a client
 * offers.
 */
#include "tools/control_plane/server_tls_context.h"

namespace orbiq::control_plane {

namespace {

// ALPN wire format: a length byte, then the name; 8 is the length of "http/1.1".
constexpr unsigned char supportedProtocols[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int selectHttp11(SSL*, const unsigned char** chosen, unsigned char* chosenLength, const unsigned char* offered,
                 unsigned int offeredLength, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, chosenLength, supportedProtocols, sizeof supportedProtocols, offered,
                            offeredLength) != OPENSSL_NPN_NEGOTIATED) {
    // NOACK lets the handshake go on without ALPN instead of failing it.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *chosen = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

bool configureServerContext(SSL_CTX& context, X509& certificate, EVP_PKEY& key) {
  SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_alpn_select_cb(&context, selectHttp11, nullptr);
  // The key check compares the loaded pair, so it follows both; the chain stops at the first
  // refusal.
  return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_use_certificate(&context, &certificate) == 1 && SSL_CTX_use_PrivateKey(&context, &key) == 1 &&
         SSL_CTX_check_private_key(&context) == 1;
}

}  // namespace orbiq::control_plane
