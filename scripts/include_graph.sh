#!/usr/bin/env bash
# Prints which folders each folder's code includes, with counts. With
# --check it fails when a layer includes one that is not below it: the
# layers include and link one way (cmake/layers.cmake).
cd "$(dirname "$0")/.."
declare -A below=(
  [common]=""
  [platform]="common"
  [stream]="common"
  [decode]="common stream"
  [driver]="common stream decode"
)
status=0
for d in common platform stream decode driver maker; do
  used=$(grep -rhoE '#include "[a-z_]+/' "$d" | sed 's/#include "//;s/\///' | grep -vx "$d" | sort | uniq -c)
  printf '%-9s -> %s\n' "$d" "$(echo "$used" | awk 'NF {printf "%s(%s) ", $2, $1}')"
  if [[ $1 == --check && -v below[$d] ]]; then
    for u in $(echo "$used" | awk '{print $2}'); do
      if [[ " ${below[$d]} " != *" $u "* ]]; then
        echo "  $d includes $u, which is not below it:" >&2
        grep -rn "#include \"$u/" "$d" >&2
        status=1
      fi
    done
  fi
done
exit $status
