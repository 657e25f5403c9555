# Sourced by the bench scripts: the largest database of the corpus in $corpus (generated files
# are stored compressed), and a working copy of it.
largest() {
  local best="" best_size=0 f size
  for f in "$corpus"/real/*.mdb; do
    size=$(stat -c %s "$f")
    ((size > best_size)) && best=$f best_size=$size
  done
  for f in "$corpus"/generated/*.mdb.gz; do
    size=$(gzip -l "$f" | awk 'NR==2 {print $2}')
    ((size > best_size)) && best=$f best_size=$size
  done
  echo "$best"
}

# copy_database SRC DIR: SRC decompressed or copied into DIR; prints the copy's path.
copy_database() {
  local src=$1 db="$2/$(basename "${1%.gz}")"
  case $src in *.gz) gzip -dc "$src" >"$db" ;; *) cp "$src" "$db" ;; esac
  echo "$db"
}
