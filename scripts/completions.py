#!/usr/bin/env python3
"""Writes bash, zsh and fish completion for kestrix from its own help.

    completions.py KESTRIX OUT

The commands come from "kestrix --help", each command's options from
"kestrix COMMAND --help"; files are offered by type: ZIP archives for the
archive commands, ".kxe" files for decrypt, any file otherwise. Writes
OUT/bash/kestrix, OUT/zsh/_kestrix and OUT/fish/kestrix.fish.
"""
import os
import re
import subprocess
import sys

ZIP_COMMANDS = {"list", "test", "extract", "add", "delete"}
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][A-Za-z0-9-]*)")


def help_of(kestrix, *args):
    return subprocess.run([kestrix, *args, "--help"], check=True, capture_output=True, text=True).stdout


def commands(kestrix):
    out = {}
    for line in help_of(kestrix).splitlines():
        m = re.match(r"^  ([a-z][a-z-]*)\s{2,}(.*)$", line)
        if m:
            out[m.group(1)] = m.group(2).strip()
    return out


def options(text):
    found = []
    for o in OPTION.findall(text):
        if o not in found and o not in ("--help",):
            found.append(o)
    return found + ["--help"]


def file_kind(cmd):
    return "zip" if cmd in ZIP_COMMANDS else "kxe" if cmd == "decrypt" else "any"


def bash(cmds):
    cases = "\n".join(
        "        %s) opts=%s; kind=%s ;;" % (c, shq(" ".join(o)), file_kind(c)) for c, (_, o) in cmds.items())
    return """# bash completion for kestrix (generated from its --help)
_kestrix() {
    local cur cmd opts kind
    cur="${COMP_WORDS[COMP_CWORD]}"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W %s -- "$cur"))
        return
    fi
    cmd="${COMP_WORDS[1]}"
    case "$cmd" in
%s
        *) opts=""; kind=any ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    case "$kind" in
        zip) COMPREPLY=($(compgen -f -X '!*.@(zip|ZIP)' -- "$cur") $(compgen -d -- "$cur")) ;;
        kxe) COMPREPLY=($(compgen -f -X '!*.@(kxe|KXE)' -- "$cur") $(compgen -d -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
shopt -s extglob 2>/dev/null
complete -F _kestrix kestrix
""" % (shq(" ".join(list(cmds) + ["--help", "--version"])), cases)


def zsh(cmds):
    described = "\n".join("    %s" % shq("%s:%s" % (c, s.replace(":", "\\:"))) for c, (s, _) in cmds.items())
    cases = "\n".join(
        "    %s) _arguments -S %s %s ;;" % (
            c, " ".join(shq(o) for o in o_), {"zip": "'*:archive:_files -g \"*.(zip|ZIP)\"'",
                                              "kxe": "'*:file:_files -g \"*.(kxe|KXE)\"'",
                                              "any": "'*:file:_files'"}[file_kind(c)])
        for c, (_, o_) in cmds.items())
    return """#compdef kestrix
# zsh completion for kestrix (generated from its --help)
_kestrix() {
  local -a commands
  commands=(
%s
  )
  if (( CURRENT == 2 )); then
    _describe 'command' commands
    return
  fi
  local cmd=${words[2]}
  shift 1 words
  (( CURRENT-- ))
  case $cmd in
%s
    *) _files ;;
  esac
}
_kestrix "$@"
""" % (described, cases)


def fish(cmds):
    lines = ["# fish completion for kestrix (generated from its --help)",
             "complete -c kestrix -f",
             "# Files with the suffix (any case) and folders; fish's own helper offers every file.",
             "function __kestrix_files --argument-names suffix",
             "    set -l pattern (string escape --style=regex -- $suffix)'$|/$'",
             "    __fish_complete_suffix $suffix | string match -rie -- $pattern",
             "end",
             "complete -c kestrix -n '__fish_use_subcommand' -l help -d 'describe the commands'",
             "complete -c kestrix -n '__fish_use_subcommand' -l version -d 'show the version'"]
    for c, (summary, opts) in cmds.items():
        lines.append("complete -c kestrix -n '__fish_use_subcommand' -a %s -d %s" % (c, shq(summary)))
        for o in opts:
            flag = "-l %s" % o[2:] if o.startswith("--") else "-s %s" % o[1:] if len(o) == 2 else "-o %s" % o[1:]
            lines.append("complete -c kestrix -n '__fish_seen_subcommand_from %s' %s" % (c, flag))
        kind = file_kind(c)
        files = "-k -a '(__kestrix_files .%s)'" % kind if kind in ("zip", "kxe") else "-F"
        lines.append("complete -c kestrix -n '__fish_seen_subcommand_from %s' %s" % (c, files))
    return "\n".join(lines) + "\n"


def shq(s):
    return "'" + s.replace("'", "'\\''") + "'"


def main():
    kestrix, out = sys.argv[1], sys.argv[2]
    cmds = {c: (s, options(help_of(kestrix, c))) for c, s in commands(kestrix).items()}
    for sub, name, text in (("bash", "kestrix", bash(cmds)), ("zsh", "_kestrix", zsh(cmds)),
                            ("fish", "kestrix.fish", fish(cmds))):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
        with open(os.path.join(out, sub, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
