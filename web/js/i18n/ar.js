// نصوص الواجهة بالعربية.
var ZARVIN_STRINGS = {
  lang: 'ar',
  strings: {
    'Not running in the desktop app.': 'لا يعمل داخل تطبيق سطح المكتب.',
    'The app did not answer.': 'لم يستجب التطبيق.',
    'The app could not do that.': 'تعذّر على التطبيق تنفيذ ذلك.',
    'Nothing to play.': 'لا يوجد ما يمكن تشغيله.',
    'Playback stopped.': 'توقف التشغيل.',
    'Back to close · OK to pause · Left and right to skip 20 seconds · Up and down for the controls':
      'رجوع للإغلاق · موافق للإيقاف المؤقت · يمين ويسار للتخطي 20 ثانية · أعلى وأسفل لأدوات التحكم',
    Small: 'صغير',
    Medium: 'متوسط',
    Large: 'كبير',
    'Extra large': 'كبير جدًا',
    Mono: 'أحادي',
    Stereo: 'ستيريو',
    '{n} audio channels': {
      zero: '{n} قناة صوتية', one: 'قناة صوتية واحدة', two: 'قناتان صوتيتان',
      few: '{n} قنوات صوتية', many: '{n} قناة صوتية', other: '{n} قناة صوتية',
    },
    '{n} channels': {
      zero: '{n} قناة', one: 'قناة واحدة', two: 'قناتان', few: '{n} قنوات', many: '{n} قناة', other: '{n} قناة',
    },
    '{n} stations': {
      zero: '{n} محطة', one: 'محطة واحدة', two: 'محطتان', few: '{n} محطات', many: '{n} محطة', other: '{n} محطة',
    },
    '{n} films': {
      zero: '{n} فيلم', one: 'فيلم واحد', two: 'فيلمان', few: '{n} أفلام', many: '{n} فيلمًا', other: '{n} فيلم',
    },
    '{n} series': {
      zero: '{n} مسلسل', one: 'مسلسل واحد', two: 'مسلسلان', few: '{n} مسلسلات', many: '{n} مسلسلًا', other: '{n} مسلسل',
    },
    '{n} episodes': {
      zero: '{n} حلقة', one: 'حلقة واحدة', two: 'حلقتان', few: '{n} حلقات', many: '{n} حلقة', other: '{n} حلقة',
    },
    '{n} seasons': {
      zero: '{n} موسم', one: 'موسم واحد', two: 'موسمان', few: '{n} مواسم', many: '{n} موسمًا', other: '{n} موسم',
    },
    '{n} categories': {
      zero: '{n} فئة', one: 'فئة واحدة', two: 'فئتان', few: '{n} فئات', many: '{n} فئة', other: '{n} فئة',
    },
    '{n} items': {
      zero: '{n} عنصر', one: 'عنصر واحد', two: 'عنصران', few: '{n} عناصر', many: '{n} عنصرًا', other: '{n} عنصر',
    },
    '{n} screens': {
      zero: '{n} شاشة', one: 'شاشة واحدة', two: 'شاشتان', few: '{n} شاشات', many: '{n} شاشة', other: '{n} شاشة',
    },
    '{n} days': {
      zero: '{n} يوم', one: 'يوم واحد', two: 'يومان', few: '{n} أيام', many: '{n} يومًا', other: '{n} يوم',
    },
    '{n} hours': {
      zero: '{n} ساعة', one: 'ساعة واحدة', two: 'ساعتان', few: '{n} ساعات', many: '{n} ساعة', other: '{n} ساعة',
    },
    '{n} minutes': {
      zero: '{n} دقيقة', one: 'دقيقة واحدة', two: 'دقيقتان', few: '{n} دقائق', many: '{n} دقيقة', other: '{n} دقيقة',
    },
    '{n} results': {
      zero: '{n} نتيجة', one: 'نتيجة واحدة', two: 'نتيجتان', few: '{n} نتائج', many: '{n} نتيجة', other: '{n} نتيجة',
    },
    '{n} services': {
      zero: '{n} خدمة', one: 'خدمة واحدة', two: 'خدمتان', few: '{n} خدمات', many: '{n} خدمة', other: '{n} خدمة',
    },
    '{n} versions': {
      zero: '{n} إصدار', one: 'إصدار واحد', two: 'إصداران', few: '{n} إصدارات', many: '{n} إصدارًا', other: '{n} إصدار',
    },
  },
};
