/* DOCKMODE.CMD - change how the desktop's launch pad is set up           */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: DOCKMODE FLOAT | NOFLOAT                                        */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse upper arg mode .
select
  when mode = 'FLOAT' then setup = 'LPFLOAT=YES;'
  when mode = 'NOFLOAT' then setup = 'LPFLOAT=NO;'
  otherwise
    say 'Usage: DOCKMODE FLOAT | NOFLOAT'
    exit 1
end
if \SysSetObjectData('<WP_LAUNCHPAD>', setup) then do
  say 'DOCKMODE: the launch pad could not be changed.'
  exit 1
end
exit 0
