# bash completion for relaysim: its options.

_relaysim() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --bind | --port | --outputs | --inputs | --drop | --seed | --delay | --late-duplicate | \
      --wiggle | --controllers | --silent-fraction | --delayed-fraction)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--bind --port --outputs --inputs --silent --drop --seed --delay
      --no-digits --empty --oversize --refuse-writes --ignore-writes --late-duplicate --wiggle
      --quiet -h --help --controllers --silent-fraction --delayed-fraction" -- "$cur"))
  fi
}
complete -F _relaysim relaysim
