#!/bin/sh
# Installs this unpacked release bundle for the current user: the tree under ~/.local/opt/zvremote (replacing an
# earlier installation there), the command ~/.local/bin/zvremote and the desktop entry in
# ~/.local/share/applications. Updates later replace the tree in place.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
opt="$HOME/.local/opt"
root="$opt/zvremote"
mkdir -p "$opt" "$HOME/.local/bin" "$HOME/.local/share/applications"

if [ "$here" != "$root" ]; then
  next="$opt/.zvremote-install-$$"
  old="$opt/.zvremote-replaced-$$"
  rm -rf "$next"
  cp -a "$here" "$next"
  if [ -e "$root" ]; then
    mv "$root" "$old"
  fi
  if mv "$next" "$root"; then
    rm -rf "$old"
  else
    [ -e "$old" ] && mv "$old" "$root"
    rm -rf "$next"
    echo "install.sh: cannot put the new tree at $root" >&2
    exit 1
  fi
fi

ln -sfn "$root/bin/zvremote" "$HOME/.local/bin/zvremote"
# The entry names the program and its icon by their full paths; the program as a quoted Exec argument (\, `, $
# and " escaped, then every \ doubled for the string value, and % doubled for the field codes).
exec_path=$(printf '%s' "$root/bin/zvremote" | sed 's/[\\`$"]/\\&/g; s/\\/\\\\/g; s/%/%%/g')
icon_path="$root/share/icons/hicolor/scalable/apps/zvremote.svg"
entry="$HOME/.local/share/applications/zvremote.desktop"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s" %%u\n' "$exec_path" ;;
    Icon=*) printf 'Icon=%s\n' "$icon_path" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/share/applications/zvremote.desktop" > "$entry.new"
mv "$entry.new" "$entry"
echo "ZVRemote is installed in $root; start it with $HOME/.local/bin/zvremote or from the applications menu."
