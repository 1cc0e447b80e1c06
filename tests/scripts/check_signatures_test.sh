#!/usr/bin/env bash
# Tests of scripts/check-signatures on a small program built and signed for the test, with a
# throw-away CA made for it: the signed program verifies; the same program unsigned, with one byte
# changed after signing, signed under another CA, and a file that is no program fail, each with its
# finding.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-signatures
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"

for tool in x86_64-w64-mingw32-gcc osslsigncode openssl; do
  command -v "$tool" >/dev/null || missing_tool "$tool is not installed"
done

# ca NAME: a root certificate NAME-ca.pem and a code-signing certificate it issued (NAME-signer.*).
ca() { "$top/scripts/make-test-signer" "$work" "$1" "$1 signer" 2>/dev/null; }
# sign NAME IN OUT: signs IN with the signer of CA NAME.
sign() {
  osslsigncode sign -certs "$work/$1-signer.pem" -key "$work/$1-signer.key" -h sha256 -n test -time 1000000000 \
    -in "$2" -out "$3" >/dev/null
}

ca test || fail "making the test CA"
ca other || fail "making the other CA"
printf 'int main(void) { return 0; }\n' >"$work/main.c"
x86_64-w64-mingw32-gcc -O1 -o "$work/unsigned.exe" "$work/main.c" || fail "building the program"
sign test "$work/unsigned.exe" "$work/signed.exe" || fail "signing"
sign other "$work/unsigned.exe" "$work/other.exe" || fail "signing under the other CA"
# One byte of the code changed after signing (the middle of the first section's raw data).
cp "$work/signed.exe" "$work/changed.exe"
text_offset=$(objdump -h "$work/signed.exe" | awk '$2 == ".text" {print $6; exit}')
text_offset=$((16#${text_offset:-0}))
[ "$text_offset" -gt 0 ] || fail "no .text section found"
byte=$(od -An -tu1 -j $((text_offset + 64)) -N1 "$work/changed.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
  dd of="$work/changed.exe" bs=1 seek=$((text_offset + 64)) conv=notrunc 2>/dev/null
cmp -s "$work/signed.exe" "$work/changed.exe" && fail "the byte was not changed"
printf 'no program\n' >"$work/text.exe"

expect 0 "ok: $work/signed.exe: signed by /O=Halvern/CN=test signer, verified" "$work/test-ca.pem" "$work/signed.exe"
expect 1 "FAILED: $work/unsigned.exe is not signed" "$work/test-ca.pem" "$work/signed.exe" "$work/unsigned.exe"
expect 1 "FAILED: $work/changed.exe was changed after it was signed" "$work/test-ca.pem" "$work/changed.exe"
expect 1 "FAILED: $work/other.exe: its signature does not verify against $work/test-ca.pem" \
  "$work/test-ca.pem" "$work/other.exe"
expect 1 "FAILED: $work/text.exe cannot be read as a program" "$work/test-ca.pem" "$work/text.exe"
expect 1 "FAILED: $work/missing.exe does not exist" "$work/test-ca.pem" "$work/missing.exe"
expect 2 "usage: check-signatures CA FILE..." "$work/test-ca.pem"

finish
