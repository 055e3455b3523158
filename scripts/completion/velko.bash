# bash completion for velko: the host options, the DOS options, and the
# X=PATH values of --drive and --floppy (a drive letter, then host paths).
_velko() {
  local cur prev words cword
  COMPREPLY=()
  if declare -F _init_completion >/dev/null 2>&1; then
    _init_completion -n = || return
  else
    # The words up to the cursor split at blanks only, so that X=PATH is one.
    local line=${COMP_LINE:0:COMP_POINT}
    read -ra words <<<"$line"
    [[ $line == *" " ]] && words+=("")
    cword=$((${#words[@]} - 1))
    cur=${words[cword]}
    prev=${words[cword-1]}
  fi
  local host="--help --version --list --check --strict --no-progress --report --drive --floppy"
  local dos="/F /C /R /D /Q0 /Q1 /U0 /U1 /U2 /P0 /P1 /P2 /A0 /A1 /A2 /VV0 /VV1 /VG0 /VG1 /VB0 /VB1 /?"
  local i
  # After /F every word is a file specification of VELKO's.
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      /F* | /f* | -F* | -f*) return 0 ;;
    esac
  done
  case $prev in
    --report)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    --drive | --floppy)
      if [[ $cur == ?=* ]]; then
        local letter=${cur:0:2} path=${cur:2}
        local -a found
        if [[ $prev == --drive ]]; then
          found=($(compgen -d -- "$path"))
        else
          found=($(compgen -f -- "$path"))
        fi
        COMPREPLY=("${found[@]/#/$letter}")
        compopt -o filenames -o nospace 2>/dev/null
      else
        COMPREPLY=($(compgen -W "A= B= C= D= E= F= G= H=" -- "${cur^^}"))
        compopt -o nospace 2>/dev/null
      fi
      return 0
      ;;
  esac
  case $cur in
    --*=*) return 0 ;;
    -*) COMPREPLY=($(compgen -W "$host" -- "$cur")) ;;
    /*) COMPREPLY=($(compgen -W "$dos" -- "${cur^^}")) ;;
    *) COMPREPLY=($(compgen -W "$host" -- "$cur")) ;;
  esac
  return 0
}
complete -F _velko velko
