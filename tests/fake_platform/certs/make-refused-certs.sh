#!/bin/sh
# Makes the certificates a client must refuse, for the fake platform's
# "cert" control and the websocket unit tests:
#   untrusted.pem/.key  a leaf for localhost and 127.0.0.1 whose CA nobody
#                       trusts (the CA's key is thrown away)
#   otherhost.pem/.key  a leaf from the test CA (ca.pem) for other-host.test
#                       only, so the chain is good but the name is not
# ca, leaf and unpinned are not made here: their keys are pinned by the
# local build preset. All are valid for a century, so no test meets expiry.
set -eu
cd "$(dirname "$0")"
days=36500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

leaf_ext() {
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' "$1" \
    >"$work/ext.cnf"
}

# untrusted: a throw-away CA and its leaf.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days "$days" \
  -subj "/CN=vt stranger CA" -keyout "$work/stranger-ca.key" -out "$work/stranger-ca.pem"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
  -keyout untrusted.key -out "$work/untrusted.csr"
leaf_ext "DNS:localhost,IP:127.0.0.1"
openssl x509 -req -in "$work/untrusted.csr" -CA "$work/stranger-ca.pem" -CAkey "$work/stranger-ca.key" \
  -CAcreateserial -days "$days" -extfile "$work/ext.cnf" -out untrusted.pem

# otherhost: the trusted test CA, another name.
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=other-host.test" \
  -keyout otherhost.key -out "$work/otherhost.csr"
leaf_ext "DNS:other-host.test"
openssl x509 -req -in "$work/otherhost.csr" -CA ca.pem -CAkey ca.key -CAserial "$work/ca.srl" -CAcreateserial \
  -days "$days" -extfile "$work/ext.cnf" -out otherhost.pem
