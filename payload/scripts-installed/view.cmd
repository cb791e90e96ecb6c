/* VIEW.CMD - open a view of a file or directory object                   */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: VIEW path [DEFAULT | SETTINGS]                                  */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg path view .
view = translate(view)
if view = '' then view = 'DEFAULT'
if path = '' | wordpos(view, 'DEFAULT SETTINGS') = 0 then do
  say 'Usage: VIEW path [DEFAULT | SETTINGS]'
  exit 1
end
if \SysSetObjectData(path, 'OPEN='view';') then do
  say 'VIEW: cannot open' path
  exit 1
end
exit 0
