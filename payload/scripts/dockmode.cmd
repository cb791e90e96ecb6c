/* DOCKMODE.CMD - change how the desktop's launch pad is set up           */
/*                                                                        */
/* Lumenar 1.50, level 2                                                  */
/*                                                                        */
/* Usage: DOCKMODE mode ...                                               */
/*   FLOAT / NOFLOAT        keep the launch pad above other windows or not */
/*   VERTICAL / HORIZONTAL  arrange it as a column or as a row            */
/*   SMALL / LARGE          small or normal icons                         */
/*   TEXT / NOTEXT          show the titles of the objects or not         */
/*   HIDE / SHOW            hide the frame controls or show them          */
/*   DEFAULT                the settings after installation               */
/* Several modes may be given; later ones win.                            */
'@echo off'
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse upper arg modes
if strip(modes) = '' | modes = '/?' | modes = '-?' then do
  call Usage
  exit 1
end

setup = ''
do i = 1 to words(modes)
  mode = word(modes, i)
  select
    when mode = 'FLOAT'      then setup = setup || 'LPFLOAT=YES;'
    when mode = 'NOFLOAT'    then setup = setup || 'LPFLOAT=NO;'
    when mode = 'VERTICAL'   then setup = setup || 'LPVERTICAL=YES;'
    when mode = 'HORIZONTAL' then setup = setup || 'LPVERTICAL=NO;'
    when mode = 'SMALL'      then setup = setup || 'LPSMALLICONS=YES;'
    when mode = 'LARGE'      then setup = setup || 'LPSMALLICONS=NO;'
    when mode = 'TEXT'       then setup = setup || 'LPTEXT=YES;LPDRAWERTEXT=YES;'
    when mode = 'NOTEXT'     then setup = setup || 'LPTEXT=NO;LPDRAWERTEXT=NO;'
    when mode = 'HIDE'       then setup = setup || 'LPHIDECTLS=YES;'
    when mode = 'SHOW'       then setup = setup || 'LPHIDECTLS=NO;'
    when mode = 'DEFAULT'    then setup = setup ||,
      'LPFLOAT=YES;LPVERTICAL=NO;LPSMALLICONS=NO;LPTEXT=YES;LPHIDECTLS=NO;LPCLOSEDRAWER=YES;'
    otherwise
      say 'DOCKMODE: unknown mode "'mode'".'
      call Usage
      exit 1
  end
end

if \SysSetObjectData('<WP_LAUNCHPAD>', setup) then do
  say 'DOCKMODE: the launch pad could not be changed.'
  exit 1
end
say 'Launch pad set:' modes
exit 0

Usage:
  say 'Usage: DOCKMODE mode ...'
  say '  modes: FLOAT NOFLOAT VERTICAL HORIZONTAL SMALL LARGE TEXT NOTEXT'
  say '         HIDE SHOW DEFAULT'
  return
