#!/bin/sh
# The one restart that asks glibc for a large-page heap: the setting arrives, the user's own
# settings are kept or win, and arguments and standard input come through untouched.
#   large_page_heap_test.sh PROBE
probe=$1
fail=0
check() {  # name, expected output, command...
  name=$1 want=$2
  shift 2
  got=$("$@")
  rc=$?
  if [ $rc -eq 77 ]; then exit 77; fi
  if [ "$got" != "$want" ]; then
    printf 'FAIL %s\n--- want\n%s\n--- got (exit %s)\n%s\n' "$name" "$want" "$rc" "$got"
    fail=1
  fi
}
nl='
'
check "set when absent" "tunables=glibc.malloc.hugetlb=1${nl}arg=[a b]${nl}arg=[]${nl}arg=[--x]${nl}stdin=[in put]" \
  sh -c 'printf "in put" | env -u GLIBC_TUNABLES -u VARNEL_SMALL_PAGES "$0" "a b" "" --x' "$probe"
check "appended to other settings" "tunables=glibc.malloc.check=0:glibc.malloc.hugetlb=1${nl}stdin=[]" \
  env -u VARNEL_SMALL_PAGES GLIBC_TUNABLES=glibc.malloc.check=0 "$probe" </dev/null
check "the user's choice holds" "tunables=glibc.malloc.hugetlb=0${nl}stdin=[]" \
  env -u VARNEL_SMALL_PAGES GLIBC_TUNABLES=glibc.malloc.hugetlb=0 "$probe" </dev/null
check "turned off" "tunables=(none)${nl}stdin=[]" \
  env -u GLIBC_TUNABLES VARNEL_SMALL_PAGES=1 "$probe" </dev/null
exit $fail
