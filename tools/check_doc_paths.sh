#!/usr/bin/env bash
# check_doc_paths.sh SOURCE_DIR DOC...: every source path a document names in backquotes
# (`folder/name.ext`, `folder/`) exists under SOURCE_DIR, so that a walk through the files
# does not send a reader to one that was renamed or removed. Prints each missing path and
# exits 1 when there is one.
set -euo pipefail
root=$1
shift
missing=0
for doc in "$@"; do
  while read -r path; do
    if [ ! -e "$root/$path" ]; then
      echo "$doc names $path, which does not exist" >&2
      missing=1
    fi
  done < <(grep -oE '`[a-z0-9_]+/([A-Za-z0-9_./-]*)?`' "$doc" | tr -d '`' | sort -u)
done
exit "$missing"
