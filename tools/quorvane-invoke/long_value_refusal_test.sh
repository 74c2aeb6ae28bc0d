#!/bin/sh
# A refusal that quotes what the page sent stays short however long the
# value: stt_speech_load with a "when" of 10,000 letters answers in under
# 400 bytes, quoting the value's first letters and naming the choices.
#   long_value_refusal_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
when=$(head -c 10000 /dev/zero | tr '\0' 'a')
"$invoke" --data "$work/data" stt_speech_load "{\"when\":\"$when\"}" > "$work/reply"
bytes=$(wc -c < "$work/reply")
if [ "$bytes" -ge 400 ]; then
    echo "the refusal took $bytes bytes"
    exit 1
fi
if ! grep -q 'invalid when: \\"aaaa[a]*…\\" is not one of launch, dictate' "$work/reply"; then
    echo "unexpected reply:"
    cat "$work/reply"
    exit 1
fi
echo "refused in $bytes bytes"
