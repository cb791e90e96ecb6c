/* FRESHEN.CMD - reset the desktop to its installation state              */
/*                                                                        */
/* Lumenar 1.50                                                           */
/*                                                                        */
/* Usage: FRESHEN                                                         */
call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'
call SysLoadFuncs

parse source . . me
home = filespec('drive', me) || strip(filespec('path', me), 'T', '\')

ok = SysCreateObject('WPFolder', 'Lumenar', '<WP_DESKTOP>',,
  'OBJECTID=<LUMENAR_FOLDER>;', 'REPLACE')
ok = ok & SysCreateObject('WPProgram', 'Lumenar Sage', '<LUMENAR_FOLDER>',,
  'OBJECTID=<LUMENAR_SAGE>;EXENAME='home'\LUMNSAGE.EXE;STARTUPDIR='home';', 'REPLACE')
if \ok then do
  say 'FRESHEN: the Lumenar objects could not be created.'
  exit 1
end
exit 0
