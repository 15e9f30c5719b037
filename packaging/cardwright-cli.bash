# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for cardwright-cli
_cardwright_cli() {
  local cur prev words cword
  _init_completion -n : || return

  local command= i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      layout | list | format | watch | check | speed | inspect) command=${words[i]}; break ;;
    esac
  done

  case $prev in
    -t | --type)
      COMPREPLY=($(compgen -W 'quick overwrite erase overwrite-erase' -- "$cur"))
      return
      ;;
    --card)
      _filedir
      return
      ;;
    --restore)
      # A journal: those an interrupted check left in the state folder, else journal files anywhere.
      if [[ -z $cur ]]; then
        COMPREPLY=($(compgen -G "${XDG_STATE_HOME:-$HOME/.local/state}/cardwright/*.journal"))
      else
        _filedir journal
      fi
      return
      ;;
    --class)
      # One class, or more joined by commas: the one being typed is completed after the last comma.
      local typed=${cur%"${cur##*,}"}
      COMPREPLY=($(compgen -P "$typed" -W 'C2 C4 C6 C10 U1 U3 V6 V10 V30 V60 V90 A1 A2' -- "${cur##*,}"))
      return
      ;;
    -l | --label | --flush | --user-sectors | --protected-sectors | -j | --jobs)
      return
      ;;
  esac

  case $command in
    '')
      COMPREPLY=($(compgen -W 'layout list format watch check speed inspect --help --version' -- "$cur"))
      ;;
    layout)
      COMPREPLY=($(compgen -W '--user-sectors --protected-sectors --adjust --json --help' -- "$cur"))
      ;;
    list)
      COMPREPLY=($(compgen -W '--json --card --help' -- "$cur"))
      ;;
    watch)
      COMPREPLY=($(compgen -W '--type --label --adjust --check --fit --flush --yes --quiet --json --jobs --once --help' -- "$cur"))
      ;;
    format | check | speed | inspect)
      if [[ $cur == -* ]]; then
        local options='--json --card --help'
        [[ $command == format ]] && options+=' --type --label --adjust --check --fit --flush --speed --class --yes --quiet --all --jobs'
        [[ $command == check ]] && options+=' --flush --destructive --restore --yes --all --jobs'
        [[ $command == speed ]] && options+=' --class --yes'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
      else
        # A target: a letter of the drive map (read from its links, without opening a card), or a path.
        local map=${CARDWRIGHT_DOSDEVICES:-${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/cardwright/dosdevices}} letters= link
        map=${map:-/tmp/cardwright-$UID/dosdevices}
        for link in "$map"/[d-z]:; do
          [[ -L $link ]] && letters+=" ${link##*/}"
        done
        COMPREPLY=($(compgen -W "${letters^^}" -- "$cur"))
        __ltrim_colon_completions "$cur"
        _filedir
      fi
      ;;
  esac
} && complete -F _cardwright_cli cardwright-cli
