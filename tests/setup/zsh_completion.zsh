# zsh -f zsh_completion.zsh FOLDER WORK LINE...
# Types each LINE and a Tab into an interactive zsh whose completion system
# has FOLDER (the _kestrix file) first on its fpath, in folder WORK, and
# prints "== LINE" and then the matches the completion offered, sorted.
zmodload zsh/zpty || exit 2
folder=$1 work=$2
shift 2
matches=$work/.matches
setup=$work/.setup.zsh
# Every match any completion function adds is also written to $matches.
cat > $setup <<SETUP
fpath=(${(q)folder} \$fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  local -a found
  builtin compadd -O found "\$@"
  (( \${#found} )) && print -lr -- \$found >> ${(q)matches}
  builtin compadd "\$@"
}
cd ${(q)work}
PS1='RDY> ' PROMPT_EOL_MARK=''
SETUP
zpty z zsh -f -i || exit 2
zpty -w z "source ${(q)setup}"
# Keys typed before the line editor reads them may be dropped: each line
# waits for the prompt.
zpty -r z reply '*RDY> *' || exit 3
for line in "$@"; do
  : > $matches
  zpty -w -n z "$line"$'\t'$'\C-u''print $((6*7))X'$'\n'
  zpty -r z reply '*42X*RDY> *' || exit 3
  print -r -- "== $line"
  sort -u $matches
done
zpty -d z
