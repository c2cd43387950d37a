#!/bin/sh
# Makes the fake service's test CA and its server certificate in DIR: ca.pem, server.pem, server.key.
# The server certificate names localhost, 127.0.0.1 and every HOST given after DIR.
#   make-test-ca.sh DIR HOST...
set -eu
dir=$1
shift
sans="subjectAltName=DNS:localhost,IP:127.0.0.1"
for host in "$@"; do sans="$sans,DNS:$host"; done
printf '%s\nbasicConstraints=CA:FALSE\n' "$sans" >"$dir/ext.cnf"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Calvedo Test CA' \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' -keyout "$dir/server.key" \
    -out "$dir/server.csr" >/dev/null 2>&1
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/ext.cnf" -out "$dir/server.pem" >/dev/null 2>&1
