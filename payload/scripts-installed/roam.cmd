/* ROAM.CMD - open a folder given by its object id                        */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: ROAM objectid      for example ROAM <LUMENAR_FOLDER>            */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse arg target .
if target = '' then do
  say 'Usage: ROAM objectid'
  exit 1
end
if \SysSetObjectData(target, 'OPEN=DEFAULT;') then do
  say 'ROAM: cannot open' target
  exit 1
end
exit 0
